// The readers' loaders as the background run uses them, loaded on first use so that screens
// which never index do not pull in the PDF engine or the EPUB renderer.
import type { PageTextCache } from '../books/openPdf';
import { assetUrl } from '../shell/bridge/invoke';
import { indexDocumentContent } from '../shell/bridge/reading';
import type { BackgroundDeps } from './model/background';

export const backgroundDeps: BackgroundDeps = {
  openPdf: async (filePath) => {
    // Every page will be read: a file up to the pass limit comes whole, a larger one in ranges.
    const { pdfPageText, openPdfForPass } = await import('../books/openPdf');
    const { pdf, task, failed } = await openPdfForPass(filePath);
    const cache: PageTextCache = new Map();
    return { pdf, textOf: (page) => pdfPageText(pdf, page, cache), close: () => task.destroy(), failed };
  },
  openEpub: async (file, fileName) => {
    const [{ makeBook }, { assertZip, readableSections }] = await Promise.all([
      import('foliate-js/view.js'),
      import('../books/openBook'),
    ]);
    const named = new File([file], fileName, { type: 'application/epub+zip' });
    await assertZip(named);
    const book = await makeBook(named);
    // Sections are parsed into inert documents (DOMParser); none is attached to the page.
    const { destroy } = book as { destroy?: () => void };
    // The same sections as the reader shows, so that units are numbered alike.
    await readableSections(book).catch((error: unknown) => {
      destroy?.call(book);
      throw error;
    });
    return { sections: book.sections, destroy: () => destroy?.call(book) };
  },
  fetchFile: (filePath) => fetch(assetUrl(filePath)),
  indexDocumentContent,
};
