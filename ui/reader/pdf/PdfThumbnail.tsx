import type { PDFDocumentProxy } from 'pdfjs-dist';
import { useEffect, useRef } from 'react';
import { drawPageCanvas, releaseCanvas, viewportForWidth } from '../../books/drawPage';
import type { Drawing } from '../../books/drawPage';

/**
 * Draws a page `cssWidth` CSS px wide into `canvas` (sharp at the device ratio, under the pixel
 * cap). `cancel` stops the drawing.
 */
export function drawThumbnail(
  pdf: PDFDocumentProxy,
  pageNumber: number,
  canvas: HTMLCanvasElement,
  cssWidth: number,
  rotation = 0,
): Drawing {
  let cancel = () => {};
  let cancelled = false;
  const done = (async () => {
    const page = await pdf.getPage(pageNumber);
    if (cancelled) return;
    const task = drawPageCanvas(page, canvas, viewportForWidth(page, cssWidth, rotation), window.devicePixelRatio || 1);
    cancel = () => task.cancel();
    await task.promise;
  })();
  return {
    done,
    cancel: () => {
      cancelled = true;
      cancel();
    },
  };
}

export interface PdfThumbnailProps {
  pdf: PDFDocumentProxy;
  pageNumber: number;
  /** CSS px. */
  width: number;
  rotation?: number;
  className?: string;
}

/** A page drawn small for the sidebar; its canvas and the page's drawing data are released when it unmounts. */
export function PdfThumbnail({ pdf, pageNumber, width, rotation = 0, className }: PdfThumbnailProps) {
  const ref = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const canvas = ref.current;
    if (!canvas || width <= 0) return;
    const drawing = drawThumbnail(pdf, pageNumber, canvas, width, rotation);
    drawing.done.catch(() => {
      // A thumbnail that fails stays blank.
    });
    return () => {
      drawing.cancel();
      releaseCanvas(canvas);
      // pdf.js keeps the page's drawing data while the page's own drawing still runs.
      pdf.getPage(pageNumber).then(
        (page) => page.cleanup(),
        () => {},
      );
    };
  }, [pdf, pageNumber, width, rotation]);
  return <canvas ref={ref} className={className} data-thumbnail-page={pageNumber} />;
}
