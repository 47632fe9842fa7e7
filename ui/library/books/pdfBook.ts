import { getDocument, GlobalWorkerOptions, type PDFDocumentProxy } from 'pdfjs-dist';
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';
import { coverCanvasSize } from '../model/pdfMetadata';
import { fetchAsset } from './fetchAsset';
import type { OpenPdfBook } from './types';

// One module worker for every document, handed to pdf.js as a port: pdf.js then skips its own
// origin check, which would fall back to a blob: wrapper or a main-thread worker.
function ensureWorker() {
  GlobalWorkerOptions.workerPort ??= new Worker(workerUrl, { type: 'module', name: 'pdfjs' });
}

export async function openPdfBook(filePath: string): Promise<OpenPdfBook> {
  ensureWorker();
  const data = new Uint8Array(await (await fetchAsset(filePath)).arrayBuffer());
  // No eval: the page's policy forbids it.
  const task = getDocument({ data, isEvalSupported: false });
  try {
    const pdf = await task.promise;
    const { info } = await pdf.getMetadata();
    return {
      info: (info ?? {}) as Record<string, unknown>,
      pageCount: pdf.numPages,
      renderCover: () => renderPdfCover(pdf),
      close: () => task.destroy(),
    };
  } catch (error) {
    await task.destroy();
    throw error;
  }
}

/** Page 1 drawn 360 pixels wide, as PNG bytes; null without a 2D context or an encoding. */
export async function renderPdfCover(pdf: PDFDocumentProxy): Promise<Uint8Array | null> {
  const page = await pdf.getPage(1);
  try {
    const natural = page.getViewport({ scale: 1 });
    const size = coverCanvasSize(natural.width, natural.height);
    const canvas = document.createElement('canvas');
    canvas.width = size.width;
    canvas.height = size.height;
    if (!canvas.getContext('2d')) return null;
    await page.render({ canvas, viewport: page.getViewport({ scale: size.scale }) }).promise;
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
    return blob ? new Uint8Array(await blob.arrayBuffer()) : null;
  } finally {
    page.cleanup();
  }
}
