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
 * The files the first screen's lazy chunk needs before it can run: its own chunk and every chunk it
 * imports statically, at any depth, except the entry (already loading), and the style sheets of all
 * of them. Without the deeper chunks and the style sheets in the page's head, the router asks for
 * them only once it runs the screen's import, a round trip after the entry has run.
 */
export function firstScreenFiles(chunks: readonly ChunkLike[], entry: string): { scripts: string[]; styles: string[] } {
  const screen = chunks.find((c) => c.facadeModuleId?.endsWith(entry));
  if (!screen) throw new Error(`no chunk for ${entry}`);
  const byName = new Map(chunks.map((c) => [c.fileName, c]));
  const scripts: string[] = [];
  const styles = new Set<string>();
  const visit = (chunk: ChunkLike) => {
    if (chunk.isEntry || scripts.includes(chunk.fileName)) return;
    scripts.push(chunk.fileName);
    for (const name of chunk.imports) {
      const imported = byName.get(name);
      if (imported) visit(imported);
    }
    // After the sheets of the chunks it imports, as the build orders them: a screen's rules
    // override the theme's.
    chunk.viteMetadata?.importedCss.forEach((css) => styles.add(css));
  };
  visit(screen);
  return { scripts, styles: [...styles] };
}

/**
 * Module preloads and style sheet links in index.html for the first screen, which the router loads
 * lazily: they arrive with the entry, so the screen renders as soon as its lists answer.
 */
export function preloadFirstScreen(entry: string): Plugin {
  return {
    name: 'kestrovan-preload-first-screen',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, ctx) {
        const chunks = Object.values(ctx.bundle ?? {}).filter((c): c is ChunkLike & typeof c => c.type === 'chunk');
        const { scripts, styles } = firstScreenFiles(chunks, entry);
        return [
          ...styles.map((file) => ({
            tag: 'link',
            attrs: { rel: 'stylesheet', crossorigin: true, href: `./${file}` },
            injectTo: 'head' as const,
          })),
          ...scripts.map((file) => ({
            tag: 'link',
            attrs: { rel: 'modulepreload', crossorigin: true, href: `./${file}` },
            injectTo: 'head' as const,
          })),
        ];
      },
    },
  };
}
