import type { Point } from './layout';

export interface Viewport {
  x: number;
  y: number;
  zoom: number;
}

export interface Size {
  width: number;
  height: number;
}

export interface Bounds extends Point, Size {}

/** The canvas's zoom range, the one a saved canvas view accepts. */
export const minZoom = 0.2;
export const maxZoom = 2;

/**
 * The canvas area panning is held to while a node is dragged: the visible rectangle grown by `margin`
 * of its size on every side. Null when the pane has no area or the zoom is not positive.
 */
export function viewportExtent(viewport: Viewport, pane: Size, margin = 0.5): [[number, number], [number, number]] | null {
  if (!(pane.width > 0) || !(pane.height > 0) || !(viewport.zoom > 0)) return null;
  const left = -viewport.x / viewport.zoom;
  const top = -viewport.y / viewport.zoom;
  const w = pane.width / viewport.zoom;
  const h = pane.height / viewport.zoom;
  return [
    [left - w * margin, top - h * margin],
    [left + w * (1 + margin), top + h * (1 + margin)],
  ];
}

/** Whether a saved viewport shows enough of the content to be restored rather than replaced by a fit. */
export function isViewportUseful(
  viewport: Viewport,
  content: Bounds,
  pane: Size,
  { minContentVisible = 0.1, minPaneCovered = 0.15 }: { minContentVisible?: number; minPaneCovered?: number } = {},
): boolean {
  const paneArea = pane.width * pane.height;
  const contentArea = content.width * viewport.zoom * (content.height * viewport.zoom);
  if (!(paneArea > 0) || !(contentArea > 0)) return true;
  const left = content.x * viewport.zoom + viewport.x;
  const top = content.y * viewport.zoom + viewport.y;
  const right = left + content.width * viewport.zoom;
  const bottom = top + content.height * viewport.zoom;
  const overlapW = Math.max(0, Math.min(right, pane.width) - Math.max(left, 0));
  const overlapH = Math.max(0, Math.min(bottom, pane.height) - Math.max(top, 0));
  const overlap = overlapW * overlapH;
  if (overlap === 0) return false;
  return overlap / contentArea >= minContentVisible || overlap / paneArea >= minPaneCovered;
}

export interface FitMove {
  padding: number;
  minZoom: number;
  maxZoom: number;
  durationMs: number;
}

/** The smallest rectangle holding every box; null for none. */
export function boundsOf(boxes: readonly Bounds[]): Bounds | null {
  if (boxes.length === 0) return null;
  let left = Infinity;
  let top = Infinity;
  let right = -Infinity;
  let bottom = -Infinity;
  for (const b of boxes) {
    left = Math.min(left, b.x);
    top = Math.min(top, b.y);
    right = Math.max(right, b.x + b.width);
    bottom = Math.max(bottom, b.y + b.height);
  }
  return { x: left, y: top, width: right - left, height: bottom - top };
}

/**
 * The camera a fit move gives for these boxes: the zoom that shows them all with `padding` (a share of
 * their size) kept between the move's bounds, centred on them. Where they do not fit even at the least
 * zoom, the bounds' centre may fall between branches: too wide, the camera turns to the leftmost box
 * (the topmost of those), where the tree layout starts a branch, and puts it a padding's width from the
 * left edge; too tall, the top of the boxes in the columns shown sits a padding's height below the top
 * edge, so the map opens at its beginning rather than cut somewhere down its first branch (or at empty
 * canvas beside a box far to the side). Null without boxes or a pane.
 */
export function fitViewport(boxes: readonly Bounds[], pane: Size, move: FitMove): Viewport | null {
  const bounds = boundsOf(boxes);
  if (bounds === null || !(pane.width > 0) || !(pane.height > 0)) return null;
  const grow = 1 + move.padding;
  const wanted = Math.min(pane.width / (bounds.width * grow || 1), pane.height / (bounds.height * grow || 1));
  const zoom = Math.min(move.maxZoom, Math.max(move.minZoom, wanted));
  const anchor = boxes.reduce((best, b) => (b.x < best.x || (b.x === best.x && b.y < best.y) ? b : best));
  const centred = (start: number, length: number, paneLength: number) => paneLength / 2 - (start + length / 2) * zoom;
  const x = bounds.width * zoom <= pane.width ? centred(bounds.x, bounds.width, pane.width) : (pane.width * move.padding) / (2 * grow) - anchor.x * zoom;
  if (bounds.height * zoom <= pane.height) return { x, y: centred(bounds.y, bounds.height, pane.height), zoom };
  // The top of what the chosen columns show, not of boxes far to the side.
  const left = -x / zoom;
  const right = left + pane.width / zoom;
  const shown = boxes.filter((b) => b.x < right && b.x + b.width > left);
  const top = Math.min(...(shown.length > 0 ? shown : boxes).map((b) => b.y));
  return { x, y: (pane.height * move.padding) / (2 * grow) - top * zoom, zoom };
}

/** Whether a canvas box lies wholly inside the pane under this viewport. */
export function boxInView(box: Bounds, viewport: Viewport, pane: Size): boolean {
  const left = box.x * viewport.zoom + viewport.x;
  const top = box.y * viewport.zoom + viewport.y;
  return left >= 0 && top >= 0 && left + box.width * viewport.zoom <= pane.width && top + box.height * viewport.zoom <= pane.height;
}

/**
 * Where the first camera move of a map takes the canvas, and how long it takes: the camera it had when
 * last seen (in a pane of another size, what it showed), else a saved viewport that shows some of the
 * map, else all nodes fitted. Null for a map with no boxes and nothing kept.
 */
export function firstViewport(
  kept: { viewport: Viewport; pane: Size } | null,
  saved: Viewport | null,
  boxes: readonly Bounds[],
  pane: Size,
): { viewport: Viewport; durationMs: number } | null {
  if (kept) return { viewport: viewportForPane(kept.viewport, kept.pane, pane, boxes), durationMs: 0 };
  const bounds = boundsOf(boxes);
  if (saved && bounds && isViewportUseful(saved, bounds, pane)) return { viewport: saved, durationMs: cameraMoves.firstShowSaved.durationMs };
  const fitted = fitViewport(boxes, pane, cameraMoves.firstShowFit);
  return fitted && { viewport: fitted, durationMs: cameraMoves.firstShowFit.durationMs };
}

/** Camera moves of the canvas as parameters; the canvas component carries them out. */
export const cameraMoves = {
  /** First view of a notebook's map: a useful saved viewport is set, else all nodes are fitted. */
  firstShowSaved: { durationMs: 180 },
  firstShowFit: { padding: 0.25, minZoom: 0.65, maxZoom: 1, durationMs: 220 } satisfies FitMove,
  /** "Fit cards to view", after a tidy, after chapter filing, entering or leaving a focus scope. */
  fitAll: { padding: 0.25, minZoom: 0.55, maxZoom: 1, durationMs: 220 } satisfies FitMove,
  /** A card chosen in the outline: fit that one node. */
  outlinePick: (currentZoom: number): FitMove => ({
    padding: 0.8,
    minZoom: 0.7,
    maxZoom: Math.max(0.95, currentZoom),
    durationMs: 180,
  }),
  /** Selection from outside the canvas, or a card removed from its group: centre on the card. */
  centreOnCard: (currentZoom: number) => ({ zoom: Math.max(currentZoom, 0.75), durationMs: 250 }),
  /** A saved canvas view: its viewport after two animation frames. */
  applyView: { afterFrames: 2, durationMs: 180 },
  zoomStep: { durationMs: 140 },
} as const;

/** Every animated move takes no time when the user prefers reduced motion. */
export const moveDuration = (durationMs: number, reducedMotion: boolean) => (reducedMotion ? 0 : durationMs);

/** The point the camera centres on for a card: the centre of its box at its absolute position. */
export const cardCentre = (absolute: Point, size: Size): Point => ({
  x: absolute.x + size.width / 2,
  y: absolute.y + size.height / 2,
});

/**
 * The camera for a map shown again in a pane of another size (the view changed while it was hidden):
 * every card that was at least partly in view is shown whole, centred, at the kept zoom or less (up to
 * 1 when the kept zoom was smaller, so a map shrunk into a narrow pane grows back in a wide one). With no
 * card in view the same spot stays in the middle. A pane of the same size, or one without area, keeps the
 * camera as it was.
 */
export function viewportForPane(kept: Viewport, from: Size, to: Size, boxes: readonly Bounds[]): Viewport {
  const hasArea = (s: Size) => s.width > 0 && s.height > 0;
  if (!hasArea(from) || !hasArea(to) || !(kept.zoom > 0)) return kept;
  if (Math.abs(from.width - to.width) < 1 && Math.abs(from.height - to.height) < 1) return kept;
  const seen = { x: -kept.x / kept.zoom, y: -kept.y / kept.zoom, width: from.width / kept.zoom, height: from.height / kept.zoom };
  const inView = boxes.filter((b) => b.x < seen.x + seen.width && b.x + b.width > seen.x && b.y < seen.y + seen.height && b.y + b.height > seen.y);
  const region = boundsOf(inView) ?? seen;
  const margin = 1.1;
  const fits = Math.min(to.width / (region.width * margin || 1), to.height / (region.height * margin || 1));
  const zoom = Math.min(maxZoom, Math.max(minZoom, Math.min(fits, Math.max(kept.zoom, 1))));
  return {
    x: to.width / 2 - (region.x + region.width / 2) * zoom,
    y: to.height / 2 - (region.y + region.height / 2) * zoom,
    zoom,
  };
}
