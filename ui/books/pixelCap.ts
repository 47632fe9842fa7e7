// Every canvas the readers draw (pages, thumbnails, captures) stays under one backing-store budget:
// past it the drawing scale drops and the CSS size stays, so the page shows a little softer instead
// of blank or crashing the web process.

/** Largest backing store of one canvas, in pixels (64 MB of RGBA). */
export const MAX_CANVAS_PIXELS = 2 ** 24;

export interface CanvasSize {
  /** Backing-store width and height in pixels. */
  width: number;
  height: number;
  /** Pixels per CSS pixel actually used (the wanted ratio, lowered when over the cap). */
  ratio: number;
}

/**
 * The backing store for a drawing of cssWidth x cssHeight CSS pixels at `ratio` pixels per CSS
 * pixel (the device ratio, or a rendering scale). Sizes are floored; the result never exceeds
 * `cap` pixels and is at least 1 x 1.
 */
export function cappedCanvasSize(cssWidth: number, cssHeight: number, ratio: number, cap = MAX_CANVAS_PIXELS): CanvasSize {
  const wanted = Number.isFinite(ratio) && ratio > 0 ? ratio : 1;
  if (!(cssWidth > 0) || !(cssHeight > 0)) return { width: 1, height: 1, ratio: wanted };
  let r = wanted;
  if (cssWidth * cssHeight * r * r > cap) r = Math.sqrt(cap / (cssWidth * cssHeight));
  let width = Math.max(1, Math.floor(cssWidth * r));
  let height = Math.max(1, Math.floor(cssHeight * r));
  // Floating point can leave the product a hair over the cap; shave the longer side.
  while (width * height > cap) {
    if (width >= height) width -= 1;
    else height -= 1;
  }
  return { width, height, ratio: r };
}
