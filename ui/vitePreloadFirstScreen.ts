import type { Plugin } from 'vite';

/** The part of a built chunk the preload list is made from. */
export interface ChunkLike {
  type: 'chunk';
  fileName: string;
  isEntry: boolean;
  facadeModuleId: string | null;
  imports: string[];
  viteMetadata?: { importedCss: Set<string> };
}

/**
 * The style sheets of the lazy chunks of `modules` and of every chunk they import statically, at any
 * depth, in the order of `modules`, each chunk's after those of the chunks it imports, as the build
 * orders them: the screen's rules override the theme's. The entry asks for these chunks itself as it
 * starts (shell/main.tsx); their sheets in the page's head load while it does.
 */
export function firstScreenStyles(chunks: readonly ChunkLike[], modules: readonly string[]): string[] {
  const byName = new Map(chunks.map((c) => [c.fileName, c]));
  const seen = new Set<string>();
  const styles = new Set<string>();
  const visit = (chunk: ChunkLike) => {
    if (chunk.isEntry || seen.has(chunk.fileName)) return;
    seen.add(chunk.fileName);
    for (const name of chunk.imports) {
      const imported = byName.get(name);
      if (imported) visit(imported);
    }
    chunk.viteMetadata?.importedCss.forEach((css) => styles.add(css));
  };
  for (const module of modules) {
    const chunk = chunks.find((c) => c.facadeModuleId?.endsWith(module));
    if (!chunk) throw new Error(`no chunk for ${module}`);
    visit(chunk);
  }
  return [...styles];
}

/** Style sheet links in index.html for the lazy chunks the first screen needs, in that order. */
export function preloadFirstScreen(modules: readonly string[]): Plugin {
  return {
    name: 'kestrovan-preload-first-screen',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, ctx) {
        const chunks = Object.values(ctx.bundle ?? {}).filter((c): c is ChunkLike & typeof c => c.type === 'chunk');
        return firstScreenStyles(chunks, modules).map((file) => ({
          tag: 'link',
          attrs: { rel: 'stylesheet', crossorigin: true, href: `./${file}` },
          injectTo: 'head' as const,
        }));
      },
    },
  };
}
