import react from '@vitejs/plugin-react';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';
import { foliateScroll } from './viteFoliateScroll';
import { pdfjsData } from './vitePdfjsData';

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

export default defineConfig({
  // Relative asset URLs: the page is served from a custom scheme and from a loopback port.
  base: './',
  plugins: [react(), preloadFirstScreen('library/LibraryPage.tsx'), pdfjsData(), foliateScroll()],
  // The book renderer is served from source so that its scroll fix applies in the dev server too.
  optimizeDeps: { exclude: ['foliate-js'] },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    // No data-URL assets: everything is a file of the page's own origin.
    assetsInlineLimit: 0,
  },
  test: {
    exclude: ['node_modules/**', 'dist/**'],
    setupFiles: ['./vitest.setup.ts'],
    // Room for the set-up's five-second waits on a loaded machine.
    testTimeout: 15_000,
    // Components run in a DOM; a model's tests run in plain Node unless their file asks for one with
    // a `// @vitest-environment jsdom` first line, which spares most files a DOM's start-up.
    projects: [
      { extends: true, test: { name: 'components', environment: 'jsdom', include: ['**/*.test.tsx'] } },
      { extends: true, test: { name: 'models', environment: 'node', include: ['**/*.test.ts'] } },
    ],
  },
});
