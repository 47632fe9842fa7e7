// A PDF read for a whole-book text pass: the file comes in one request instead of the reader's
// on-demand byte ranges, since every page will be read anyway.
import { GlobalWorkerOptions, PDFWorker, getDocument } from 'pdfjs-dist';
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';
import { type OpenedPdf, pdfDataUrls } from '../reader/pdf/openPdf';

/** Opens `bytes` with the page's pdf.js worker; scripts and eval off, as in the readers. */
export async function openWholePdf(bytes: Uint8Array): Promise<OpenedPdf> {
  // The same port the readers use (whichever sets it first); a worker given by hand outlives the document.
  GlobalWorkerOptions.workerPort ??= new Worker(workerUrl, { type: 'module', name: 'pdfjs' });
  const task = getDocument({
    data: bytes,
    worker: PDFWorker.create({ port: GlobalWorkerOptions.workerPort }),
    ...pdfDataUrls(),
    isEvalSupported: false,
    enableXfa: false,
    stopAtErrors: false,
  });
  try {
    return { pdf: await task.promise, task };
  } catch (error) {
    await task.destroy();
    throw error;
  }
}
