import react from '@vitejs/plugin-react';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

/** Module preloads in index.html for the chunks of the first screen, which the router loads lazily. */
function preloadFirstScreen(entry: string): Plugin {
  return {
    name: 'kestrovan-preload-first-screen',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, ctx) {
        const chunks = Object.values(ctx.bundle ?? {}).filter((c) => c.type === 'chunk');
        const screen = chunks.find((c) => c.facadeModuleId?.endsWith(entry));
        if (!screen) throw new Error(`no chunk for ${entry}`);
        const files = [screen.fileName, ...screen.imports.filter((f) => !chunks.find((c) => c.fileName === f)?.isEntry)];
        return files.map((file) => ({
          tag: 'link',
          attrs: { rel: 'modulepreload', crossorigin: true, href: `./${file}` },
          injectTo: 'head' as const,
        }));
      },
    },
  };
}

/**
 * pdf.js's character maps, standard fonts, colour profiles and image decoders under pdfjs/ in the
 * build (and the dev server), so the reader never fetches them from anywhere else.
 */
function pdfjsData(): Plugin {
  const root = join(import.meta.dirname, 'node_modules/pdfjs-dist');
  const folders = ['cmaps', 'standard_fonts', 'wasm', 'iccs'];
  return {
    name: 'kestrovan-pdfjs-data',
    generateBundle() {
      for (const folder of folders) {
        for (const name of readdirSync(join(root, folder))) {
          this.emitFile({ type: 'asset', fileName: `pdfjs/${folder}/${name}`, source: readFileSync(join(root, folder, name)) });
        }
      }
    },
    configureServer(server) {
      server.middlewares.use('/pdfjs', (req, res, next) => {
        const [folder, name] = (req.url ?? '').split('?')[0]!.split('/').filter(Boolean);
        if (!folder || !name || !folders.includes(folder) || name.includes('..')) return next();
        try {
          res.end(readFileSync(join(root, folder, name)));
        } catch {
          next();
        }
      });
    },
  };
}

export default defineConfig({
  // Relative asset URLs: the page is served from a custom scheme and from a loopback port.
  base: './',
  plugins: [react(), preloadFirstScreen('library/LibraryPage.tsx'), pdfjsData()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    // No data-URL assets: everything is a file of the page's own origin.
    assetsInlineLimit: 0,
  },
  test: {
    environment: 'jsdom',
    include: ['**/*.test.ts', '**/*.test.tsx'],
    exclude: ['node_modules/**', 'dist/**'],
    setupFiles: ['./vitest.setup.ts'],
    // Room for the set-up's five-second waits on a loaded machine.
    testTimeout: 15_000,
  },
});
