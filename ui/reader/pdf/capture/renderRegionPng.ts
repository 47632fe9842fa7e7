import type { PDFDocumentProxy } from 'pdfjs-dist';
import { releaseCanvas } from '../../../books/drawPage';
import type { CapturedRegion } from './region';
import { imagePlan } from './captureGeometry';

/**
 * The region of `page` as PNG bytes, the way the screen shows it at `rotation`: the longest side
 * 1600 px (scale 1..8 per point, under the pixel cap), white behind the page, and for a lasso
 * transparent outside the outline. Null when the region has no size or cannot be drawn or encoded.
 */
export async function renderRegionPng(
  pdf: PDFDocumentProxy,
  pageNumber: number,
  region: Pick<CapturedRegion, 'rect' | 'polygon'>,
  rotation: number,
): Promise<Uint8Array | null> {
  const page = await pdf.getPage(pageNumber);
  const natural = page.getViewport({ scale: 1, rotation });
  const { rect } = region;
  const plan = imagePlan(rect.w * natural.width, rect.h * natural.height);
  if (!plan) return null;
  const k = plan.scale;
  const viewport = page.getViewport({
    scale: k,
    rotation,
    offsetX: -rect.x * natural.width * k,
    offsetY: -rect.y * natural.height * k,
  });
  const canvas = document.createElement('canvas');
  try {
    canvas.width = plan.width;
    canvas.height = plan.height;
    const context = canvas.getContext('2d');
    if (!context) return null;
    context.fillStyle = '#ffffff';
    context.fillRect(0, 0, canvas.width, canvas.height);
    await page.render({ canvas, canvasContext: context, viewport, annotationMode: 0 }).promise;
    const polygon = region.polygon;
    if (polygon && polygon.length >= 3) {
      context.globalCompositeOperation = 'destination-in';
      context.beginPath();
      polygon.forEach((p, i) => {
        const x = ((p.x - rect.x) / rect.w) * canvas.width;
        const y = ((p.y - rect.y) / rect.h) * canvas.height;
        if (i === 0) context.moveTo(x, y);
        else context.lineTo(x, y);
      });
      context.closePath();
      context.fill();
      context.globalCompositeOperation = 'source-over';
    }
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
    return blob ? new Uint8Array(await blob.arrayBuffer()) : null;
  } finally {
    releaseCanvas(canvas);
  }
}
