import type { NormalizedPoint, NormalizedRect } from '../../../books/anchor';
import { pageElement } from '../textMarks';
import { type Box, lassoRegion, rectRegion, regionText, type Point, toBox } from './captureGeometry';

export type CaptureMode = 'rect' | 'lasso';

/** A region of one page as shown (the turned view), with the text inside it. */
export interface CapturedRegion {
  page: number;
  /** Fractions of the page box; for a lasso the outline's bounding box. */
  rect: NormalizedRect;
  /** Lasso only. */
  polygon?: NormalizedPoint[];
  /** The text inside the region, possibly empty. */
  text: string;
  /** Screen point for the popover. */
  popoverAt: Point;
  /** The region's box on screen, which the popover keeps clear of. */
  onScreen: Box;
}

export const screenBox = (element: Element): Box => toBox(element.getBoundingClientRect());

/** The page element under a point: the one hit, else the one whose box holds the point. */
export function pageAt(container: HTMLElement, x: number, y: number): HTMLElement | null {
  const hit = document.elementFromPoint?.(x, y)?.closest<HTMLElement>('[data-page]');
  if (hit && container.contains(hit)) return hit;
  for (const page of container.querySelectorAll<HTMLElement>('[data-page]')) {
    const b = screenBox(page);
    if (x >= b.left && x <= b.right && y >= b.top && y <= b.bottom) return page;
  }
  return null;
}

/** The text spans of a page element's text layer with their boxes in page fractions. */
export function pageSpans(page: HTMLElement) {
  const layer = page.querySelector('.textLayer');
  const b = screenBox(page);
  const pw = b.right - b.left;
  const ph = b.bottom - b.top;
  if (!layer || !(pw > 0) || !(ph > 0)) return [];
  const out: { text: string; box: NormalizedRect }[] = [];
  for (const span of layer.querySelectorAll('span')) {
    if (span.children.length > 0) continue;
    const r = span.getBoundingClientRect();
    if (!(r.width > 0) || !(r.height > 0)) continue;
    out.push({
      text: span.textContent ?? '',
      box: { x: (r.left - b.left) / pw, y: (r.top - b.top) / ph, w: r.width / pw, h: r.height / ph },
    });
  }
  return out;
}

const pageNumber = (page: HTMLElement) => Number(page.dataset.page);

export function rectCapture(page: HTMLElement, box: Box): CapturedRegion | null {
  const shape = rectRegion(box, screenBox(page));
  return shape ? { page: pageNumber(page), ...shape, text: regionText(pageSpans(page), shape) } : null;
}

export function lassoCapture(page: HTMLElement, points: readonly Point[]): CapturedRegion | null {
  const shape = lassoRegion(points, screenBox(page));
  return shape ? { page: pageNumber(page), ...shape, text: regionText(pageSpans(page), shape) } : null;
}

/** A region's page element in the container, or null when it is not drawn. */
export const regionPage = (container: HTMLElement, region: CapturedRegion) => pageElement(container, region.page);
