// Builds the viewer's test page on its own (never part of the app bundle):
//   npx vite build --config bench/pdf/vite.config.ts   (from ui/)
import react from '@vitejs/plugin-react';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import { pdfjsData } from '../../vitePdfjsData';

export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: './',
  plugins: [react(), pdfjsData()],
  logLevel: 'warn',
  build: {
    outDir: fileURLToPath(new URL('../../../build/pdf-harness', import.meta.url)),
    emptyOutDir: true,
    target: 'es2022',
    assetsInlineLimit: 0,
    rollupOptions: { input: fileURLToPath(new URL('harness.html', import.meta.url)) },
  },
});
