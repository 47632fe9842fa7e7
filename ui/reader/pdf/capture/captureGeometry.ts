import type { NormalizedPoint, NormalizedRect } from '../../../books/anchor';
import { cappedCanvasSize, MAX_CANVAS_PIXELS } from '../../../books/pixelCap';
import type { ScreenBox } from '../textGeometry';

// Pure geometry of area and lasso capture: screen boxes and outlines to page fractions, the text
// boxes a region covers, and the size of the captured image.

export const MIN_REGION_PX = 8;
export const LASSO_STEP_PX = 2;
export const LASSO_TOLERANCE = 0.002;
export const IMAGE_LONG_SIDE = 1600;
export const MIN_IMAGE_SCALE = 1;
export const MAX_IMAGE_SCALE = 8;

export interface Point {
  x: number;
  y: number;
}

/** Edges on screen, left <= right and top <= bottom once ordered. */
export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export type Handle = 'nw' | 'n' | 'ne' | 'e' | 'se' | 's' | 'sw' | 'w';

export const HANDLES: readonly { handle: Handle; cursor: string }[] = [
  { handle: 'nw', cursor: 'nwse-resize' },
  { handle: 'n', cursor: 'ns-resize' },
  { handle: 'ne', cursor: 'nesw-resize' },
  { handle: 'e', cursor: 'ew-resize' },
  { handle: 'se', cursor: 'nwse-resize' },
  { handle: 's', cursor: 'ns-resize' },
  { handle: 'sw', cursor: 'nesw-resize' },
  { handle: 'w', cursor: 'ew-resize' },
];

export const boxFromPoints = (a: Point, b: Point): Box => ({
  left: Math.min(a.x, b.x),
  top: Math.min(a.y, b.y),
  right: Math.max(a.x, b.x),
  bottom: Math.max(a.y, b.y),
});

export const toBox = (b: ScreenBox): Box => ({ left: b.left, top: b.top, right: b.left + b.width, bottom: b.top + b.height });

/** Where a handle sits on a box: corners and edge middles. */
export function handlePoint(box: Box, handle: Handle): Point {
  const x = handle.includes('w') ? box.left : handle.includes('e') ? box.right : (box.left + box.right) / 2;
  const y = handle.includes('n') ? box.top : handle.includes('s') ? box.bottom : (box.top + box.bottom) / 2;
  return { x, y };
}

/** Moves the edges a handle names to the pointer, then orders them. */
export function resizeBox(box: Box, handle: Handle, p: Point): Box {
  const next = { ...box };
  if (handle.includes('w')) next.left = p.x;
  if (handle.includes('e')) next.right = p.x;
  if (handle.includes('n')) next.top = p.y;
  if (handle.includes('s')) next.bottom = p.y;
  return boxFromPoints({ x: next.left, y: next.top }, { x: next.right, y: next.bottom });
}

/** A lasso takes a point once the pointer moved at least 2 px in one direction. */
export const lassoTakes = (last: Point | undefined, p: Point) =>
  !last || Math.abs(p.x - last.x) >= LASSO_STEP_PX || Math.abs(p.y - last.y) >= LASSO_STEP_PX;

const pageArea = (page: Box) => page.right > page.left && page.bottom > page.top;

export interface RegionShape {
  rect: NormalizedRect;
  polygon?: NormalizedPoint[];
  popoverAt: Point;
  /** The region's box on screen, which its popover keeps clear of. */
  onScreen: Box;
}

/** A rectangle drag's region: the box cut to the page, at least 8 px each way. */
export function rectRegion(box: Box, page: Box): RegionShape | null {
  if (!pageArea(page)) return null;
  const left = Math.max(box.left, page.left);
  const top = Math.max(box.top, page.top);
  const right = Math.min(box.right, page.right);
  const bottom = Math.min(box.bottom, page.bottom);
  if (right - left < MIN_REGION_PX || bottom - top < MIN_REGION_PX) return null;
  const pw = page.right - page.left;
  const ph = page.bottom - page.top;
  return {
    rect: { x: (left - page.left) / pw, y: (top - page.top) / ph, w: (right - left) / pw, h: (bottom - top) / ph },
    popoverAt: { x: (left + right) / 2, y: bottom },
    onScreen: { left, top, right, bottom },
  };
}

function distanceToLine(p: NormalizedPoint, a: NormalizedPoint, b: NormalizedPoint): number {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const length = Math.hypot(dx, dy);
  if (length === 0) return Math.hypot(p.x - a.x, p.y - a.y);
  return Math.abs(dy * p.x - dx * p.y + b.x * a.y - b.y * a.x) / length;
}

/** Ramer-Douglas-Peucker over the open line of points; ends always stay. */
export function simplify(points: readonly NormalizedPoint[], tolerance: number): NormalizedPoint[] {
  if (points.length <= 2 || tolerance <= 0) return [...points];
  const keep = new Array<boolean>(points.length).fill(false);
  keep[0] = keep[points.length - 1] = true;
  const stack: [number, number][] = [[0, points.length - 1]];
  while (stack.length > 0) {
    const [from, to] = stack.pop()!;
    let worst = -1;
    let at = -1;
    for (let i = from + 1; i < to; i++) {
      const d = distanceToLine(points[i]!, points[from]!, points[to]!);
      if (d > worst) [worst, at] = [d, i];
    }
    if (at >= 0 && worst > tolerance) {
      keep[at] = true;
      stack.push([from, at], [at, to]);
    }
  }
  return points.filter((_, i) => keep[i]);
}

/** A lasso's region: its simplified outline in page fractions and the outline's bounding box. */
export function lassoRegion(points: readonly Point[], page: Box): RegionShape | null {
  if (points.length < 3 || !pageArea(page)) return null;
  const pw = page.right - page.left;
  const ph = page.bottom - page.top;
  const clamp = (v: number) => Math.min(1, Math.max(0, v));
  const relative = points.map((p) => ({ x: clamp((p.x - page.left) / pw), y: clamp((p.y - page.top) / ph) }));
  const polygon = simplify(relative, LASSO_TOLERANCE);
  if (polygon.length < 3) return null;
  const xs = polygon.map((p) => p.x);
  const ys = polygon.map((p) => p.y);
  const x = Math.min(...xs);
  const y = Math.min(...ys);
  const rect = { x, y, w: Math.max(...xs) - x, h: Math.max(...ys) - y };
  if (rect.w * pw < MIN_REGION_PX || rect.h * ph < MIN_REGION_PX) return null;
  return {
    rect,
    polygon,
    popoverAt: { x: page.left + (rect.x + rect.w / 2) * pw, y: page.top + (rect.y + rect.h) * ph },
    onScreen: { left: page.left + rect.x * pw, top: page.top + rect.y * ph, right: page.left + (rect.x + rect.w) * pw, bottom: page.top + (rect.y + rect.h) * ph },
  };
}

/** Even-odd rule: a ray to the right crosses an odd number of edges. */
export function insidePolygon(p: NormalizedPoint, polygon: readonly NormalizedPoint[]): boolean {
  let inside = false;
  for (let i = 0, j = polygon.length - 1; i < polygon.length; j = i++) {
    const a = polygon[i]!;
    const b = polygon[j]!;
    if (a.y > p.y !== b.y > p.y) {
      const x = a.x + ((p.y - a.y) * (b.x - a.x)) / (b.y - a.y);
      if (x > p.x) inside = !inside;
    }
  }
  return inside;
}

function overlapArea(a: NormalizedRect, b: NormalizedRect): number {
  const w = Math.min(a.x + a.w, b.x + b.w) - Math.max(a.x, b.x);
  const h = Math.min(a.y + a.h, b.y + b.h) - Math.max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

const SAMPLE_COLUMNS = 9;
const SAMPLE_ROWS = 3;

/** Whether a region covers a text box: half its area for a rectangle, 14 of 27 samples for a lasso. */
export function regionCovers(region: { rect: NormalizedRect; polygon?: readonly NormalizedPoint[] }, box: NormalizedRect): boolean {
  const area = box.w * box.h;
  if (!(area > 0)) return false;
  const overlap = overlapArea(box, region.rect);
  if (!region.polygon || region.polygon.length < 3) return overlap >= area / 2;
  if (overlap <= 0) return false;
  let inside = 0;
  for (let i = 0; i < SAMPLE_COLUMNS; i++) {
    for (let j = 0; j < SAMPLE_ROWS; j++) {
      const p = { x: box.x + ((i + 0.5) / SAMPLE_COLUMNS) * box.w, y: box.y + ((j + 0.5) / SAMPLE_ROWS) * box.h };
      if (insidePolygon(p, region.polygon)) inside += 1;
    }
  }
  return inside * 2 >= SAMPLE_COLUMNS * SAMPLE_ROWS;
}

/** The texts of the covered boxes joined with blanks, white space collapsed and trimmed. */
export function regionText(
  spans: readonly { text: string; box: NormalizedRect }[],
  region: { rect: NormalizedRect; polygon?: readonly NormalizedPoint[] },
): string {
  return spans
    .filter((s) => s.text.trim() !== '' && regionCovers(region, s.box))
    .map((s) => s.text)
    .join(' ')
    .replace(/\s+/g, ' ')
    .trim();
}

export interface ImagePlan {
  /** Rendering scale per page point. */
  scale: number;
  width: number;
  height: number;
}

/**
 * The image of a region w x h page points: the longest side 1600 px at a scale within 1..8, then
 * under the pixel cap (a region drawn at scale 1 can still be huge on a poster page).
 */
export function imagePlan(w: number, h: number, cap = MAX_CANVAS_PIXELS): ImagePlan | null {
  if (!(w > 0) || !(h > 0)) return null;
  const k = Math.min(MAX_IMAGE_SCALE, Math.max(MIN_IMAGE_SCALE, IMAGE_LONG_SIDE / Math.max(w, h)));
  const width = Math.max(1, Math.round(w * k));
  const height = Math.max(1, Math.round(h * k));
  if (width * height <= cap) return { scale: k, width, height };
  const size = cappedCanvasSize(width, height, 1, cap);
  return { scale: k * size.ratio, width: size.width, height: size.height };
}
