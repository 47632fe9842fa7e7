import type { BookReaders } from './types';

/** The reader, loaded on first use so the Library's first paint does not pull in pdf.js. */
export const lazyBookReaders: BookReaders = {
  openPdf: async (filePath) => (await import('./pdfBook')).openPdfBook(filePath),
};
