// Builds the benchmark page on its own, outside the application's build.
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';
import { foliateFixes } from '../../viteFoliateFixes';

export default defineConfig({
  root: import.meta.dirname,
  base: './',
  plugins: [react(), foliateFixes()],
  build: { outDir: process.env.KESTROVAN_EPUB_BENCH_OUT ?? '../../../build/epub-bench-page', emptyOutDir: true, target: 'es2022' },
  logLevel: 'warn',
});
