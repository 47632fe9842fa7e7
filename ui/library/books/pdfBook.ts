import type { PDFDocumentProxy } from 'pdfjs-dist';
import { releaseCanvas } from '../../books/drawPage';
import { openPdf } from '../../books/openPdf';
import { cappedCanvasSize } from '../../books/pixelCap';
import { coverCanvasSize } from '../model/pdfMetadata';
import type { OpenPdfBook } from './types';

export async function openPdfBook(filePath: string): Promise<OpenPdfBook> {
  // A system font lookup blocks the page for tens of milliseconds per document and face: the
  // cover draws its text as paths.
  const { pdf, task } = await openPdf(filePath, { disableFontFace: true });
  try {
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
    try {
      // Under the pixel cap like every other canvas (only an extremely tall page comes near it).
      const capped = cappedCanvasSize(size.width, size.height, 1);
      canvas.width = capped.width;
      canvas.height = capped.height;
      if (!canvas.getContext('2d')) return null;
      await page.render({ canvas, viewport: page.getViewport({ scale: size.scale * capped.ratio }) }).promise;
      const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
      return blob ? new Uint8Array(await blob.arrayBuffer()) : null;
    } finally {
      releaseCanvas(canvas);
    }
  } finally {
    page.cleanup();
  }
}
