import { TextLayer, type PageViewport, type PDFDocumentProxy, type PDFPageProxy, type RenderTask } from 'pdfjs-dist';
import { TEXT_CONTENT_OPTIONS } from './openPdf';
import { cappedCanvasSize, MAX_CANVAS_PIXELS } from './pixelCap';

/** A drawing in progress; `cancel` stops it and releases what it holds. */
export interface Drawing {
  done: Promise<void>;
  cancel: () => void;
}

/** The viewport that draws `page` `cssWidth` CSS px wide, turned by `rotation` (absolute). */
export function viewportForWidth(page: PDFPageProxy, cssWidth: number, rotation: number): PageViewport {
  const natural = page.getViewport({ scale: 1, rotation });
  return page.getViewport({ scale: cssWidth / natural.width, rotation });
}

/** Frees a canvas's backing store now instead of at the next garbage collection. */
export function releaseCanvas(canvas: HTMLCanvasElement) {
  canvas.width = 0;
  canvas.height = 0;
}

/**
 * Sizes `canvas` for `viewport` at `ratio` pixels per CSS px (under the pixel cap) and draws the
 * page into it. The CSS size is the viewport's, rounded.
 */
export function drawPageCanvas(
  page: PDFPageProxy,
  canvas: HTMLCanvasElement,
  viewport: PageViewport,
  ratio: number,
  cap = MAX_CANVAS_PIXELS,
): RenderTask {
  const size = cappedCanvasSize(viewport.width, viewport.height, ratio, cap);
  canvas.width = size.width;
  canvas.height = size.height;
  canvas.style.width = `${Math.round(viewport.width)}px`;
  canvas.style.height = `${Math.round(viewport.height)}px`;
  // The transform maps the viewport onto the floored backing store exactly.
  const sx = size.width / viewport.width;
  const sy = size.height / viewport.height;
  return page.render({
    canvas,
    viewport,
    ...(sx !== 1 || sy !== 1 ? { transform: [sx, 0, 0, sy, 0, 0] } : {}),
    annotationMode: 0,
  });
}

/** The CSS variables the text layer's spans are sized from. */
export function setTextLayerScale(container: HTMLElement, viewport: PageViewport) {
  const scale = String(viewport.scale);
  container.style.setProperty('--scale-factor', scale);
  container.style.setProperty('--user-unit', '1');
  container.style.setProperty('--total-scale-factor', scale);
  container.style.setProperty('--scale-round-x', '1px');
  container.style.setProperty('--scale-round-y', '1px');
}

/** Builds the text layer of `page` into `container` from the page's text stream. */
export function drawTextLayer(page: PDFPageProxy, container: HTMLElement, viewport: PageViewport): Drawing {
  setTextLayerScale(container, viewport);
  const layer = new TextLayer({ textContentSource: page.streamTextContent(TEXT_CONTENT_OPTIONS), container, viewport });
  return { done: layer.render(), cancel: () => layer.cancel() };
}

/**
 * Draws a page into a fresh canvas (handed to `show` once painted, so the old drawing stays until
 * the new one is ready) and then its text layer into `textLayer`: both take the one engine worker,
 * and the picture is what the reader waits for. `cancel` stops both and releases the canvas unless
 * it was shown.
 */
export function drawPage(
  pdf: PDFDocumentProxy,
  pageNumber: number,
  width: number,
  rotation: number,
  textLayer: HTMLElement | null,
  show: (canvas: HTMLCanvasElement, viewport: PageViewport) => void,
): Drawing {
  let cancelled = false;
  let render: RenderTask | null = null;
  let text: Drawing | null = null;
  let shown = false;
  const canvas = document.createElement('canvas');
  const done = (async () => {
    const page = await pdf.getPage(pageNumber);
    if (cancelled) return;
    const viewport = viewportForWidth(page, width, rotation);
    render = drawPageCanvas(page, canvas, viewport, window.devicePixelRatio || 1);
    await render.promise;
    if (cancelled) return;
    shown = true;
    show(canvas, viewport);
    if (!textLayer) return;
    textLayer.replaceChildren();
    text = drawTextLayer(page, textLayer, viewport);
    await text.done;
  })();
  return {
    done,
    cancel: () => {
      cancelled = true;
      render?.cancel();
      text?.cancel();
      // A shown canvas belongs to the page element now, which releases it when it replaces it.
      if (!shown) releaseCanvas(canvas);
    },
  };
}
