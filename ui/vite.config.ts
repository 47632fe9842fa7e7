import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';
import { foliateFixes } from './viteFoliateFixes';
import { pdfjsData } from './vitePdfjsData';
import { preloadFirstScreen } from './vitePreloadFirstScreen';

const ROOT = fileURLToPath(new URL('.', import.meta.url));
const REPLACES_MODULES = /\bvi\.(mock|doMock|stubGlobal|stubEnv|resetModules)\(/;

/**
 * The model test files (`*.test.ts`) below `dir`, relative to the front end, split by whether they
 * replace modules or globals: those need a module graph of their own, the others share one.
 */
function modelTests(dir = ''): { shared: string[]; own: string[] } {
  const found = { shared: [] as string[], own: [] as string[] };
  for (const entry of readdirSync(join(ROOT, dir), { withFileTypes: true })) {
    const path = dir ? `${dir}/${entry.name}` : entry.name;
    if (entry.isDirectory() && entry.name !== 'node_modules' && entry.name !== 'dist' && !entry.name.startsWith('.')) {
      const inner = modelTests(path);
      found.shared.push(...inner.shared);
      found.own.push(...inner.own);
    } else if (entry.isFile() && entry.name.endsWith('.test.ts')) {
      (REPLACES_MODULES.test(readFileSync(join(ROOT, path), 'utf8')) ? found.own : found.shared).push(path);
    }
  }
  return found;
}

const models = modelTests();

export default defineConfig({
  // Relative asset URLs: the page is served from a custom scheme and from a loopback port.
  base: './',
  plugins: [react(), preloadFirstScreen(['shell/app.tsx', 'library/LibraryPage.tsx']), pdfjsData(), foliateFixes()],
  // The book renderer is served from source so that its fixes apply in the dev server too.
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
    // Components run in a DOM, each file on a fresh start. A model's tests run in plain Node unless
    // their file asks for a DOM with a `// @vitest-environment jsdom` first line, and the files of a
    // worker share one module graph, so most files start neither a DOM nor a graph of their own;
    // a file that replaces modules or globals still gets its own.
    projects: [
      { extends: true, test: { name: 'components', environment: 'jsdom', include: ['**/*.test.tsx'] } },
      { extends: true, test: { name: 'models', environment: 'node', include: models.shared, isolate: false } },
      { extends: true, test: { name: 'models (own modules)', environment: 'node', include: models.own } },
    ],
  },
});
