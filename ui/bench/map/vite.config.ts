// Builds the map benchmark's yardstick page on its own, outside the application's build.
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

export default defineConfig({
  root: import.meta.dirname,
  base: './',
  plugins: [react()],
  build: { outDir: process.env.KESTROVAN_MAP_BENCH_OUT ?? '../../../build/map-bench-page', emptyOutDir: true, target: 'es2022' },
  logLevel: 'warn',
});
