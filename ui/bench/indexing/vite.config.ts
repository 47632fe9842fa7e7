import { defineConfig } from 'vite';

// The benchmark page builds on its own, outside the app's dist, so it never ships.
export default defineConfig({
  root: __dirname,
  base: './',
  build: { outDir: '../../../build/bench-indexing', emptyOutDir: true, target: 'es2022', assetsInlineLimit: 0 },
});
