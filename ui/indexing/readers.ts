// The readers' loaders as the background run uses them, loaded on first use so that screens
// which never index do not pull in the PDF engine.
import { indexDocumentContent } from '../shell/bridge/reading';
import { assetUrl } from '../shell/bridge/invoke';
import type { BackgroundDeps } from './model/background';

export const backgroundDeps: BackgroundDeps = {
  openPdf: async (filePath) => (await import('./pdfExtraction')).openPdfForIndexing(filePath),
  openEpub: async () => {
    throw new Error('EPUB reading is not available yet');
  },
  fetchFile: (filePath) => fetch(assetUrl(filePath)),
  indexDocumentContent,
};
