// The overview map's drawing: where the whole map and the visible area sit in its small box, and
// the cards as one path per colour, so the overview costs a handful of elements however large the
// map is.
import { type Bounds, boundsOf } from './camera';

export type Box = Bounds;

/** A node as the overview draws it: its id, its box on the canvas and its colours. */
export interface OverviewItem {
  id: string;
  box: Box;
  fill: string;
  stroke: string;
}

/** One path of every box sharing a fill and a stroke, in the order their first box came. */
export interface OverviewShape {
  fill: string;
  stroke: string;
  d: string;
}

export interface OverviewFrame {
  /** The part of the canvas the overview shows. */
  viewBox: Box;
  /** Canvas units per overview pixel. */
  viewScale: number;
  /** The dimming over everything but the visible area (even-odd filled). */
  maskPath: string;
}

/**
 * The overview of an element `size` showing the nodes' `bounds` and the `visible` area together,
 * centred, scaled to fit and padded by `offsetScale` overview pixels on every side.
 */
export function overviewFrame(bounds: Box | null, visible: Box, size: { width: number; height: number }, offsetScale: number): OverviewFrame {
  const shown = bounds ? (boundsOf([bounds, visible]) as Box) : visible;
  const viewScale = Math.max(shown.width / size.width, shown.height / size.height);
  const viewWidth = viewScale * size.width;
  const viewHeight = viewScale * size.height;
  const offset = offsetScale * viewScale;
  const viewBox = {
    x: shown.x - (viewWidth - shown.width) / 2 - offset,
    y: shown.y - (viewHeight - shown.height) / 2 - offset,
    width: viewWidth + offset * 2,
    height: viewHeight + offset * 2,
  };
  const maskPath =
    `M${viewBox.x - offset},${viewBox.y - offset}h${viewBox.width + offset * 2}v${viewBox.height + offset * 2}h${-viewBox.width - offset * 2}z` +
    `M${visible.x},${visible.y}h${visible.width}v${visible.height}h${-visible.width}z`;
  return { viewBox, viewScale, maskPath };
}

/** A box with rounded corners as one closed subpath, drawn clockwise. */
export function roundedBoxPath({ x, y, width, height }: Box, radius: number): string {
  const r = Math.max(0, Math.min(radius, width / 2, height / 2));
  const w = width - 2 * r;
  const h = height - 2 * r;
  return `M${x + r},${y}h${w}a${r},${r} 0 0 1 ${r},${r}v${h}a${r},${r} 0 0 1 ${-r},${r}h${-w}a${r},${r} 0 0 1 ${-r},${-r}v${-h}a${r},${r} 0 0 1 ${r},${-r}z`;
}

const sameBox = (a: Box, b: Box) => a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;

/**
 * The overview's drawing kept from one call to the next: answers the items as one path per fill and
 * stroke, each box rounded by `radius`. A box that did not move keeps its subpath, and a path none of
 * whose boxes changed is the same string as before, so the page redraws only the paths that changed.
 */
export function overviewDrawing(radius: number): (items: Iterable<OverviewItem>) => OverviewShape[] {
  let paths = new Map<string, { box: Box; d: string }>();
  let shapes = new Map<string, { shape: OverviewShape; parts: string[] }>();
  return (items) => {
    const nextPaths = new Map<string, { box: Box; d: string }>();
    const groups = new Map<string, { fill: string; stroke: string; parts: string[] }>();
    for (const item of items) {
      const kept = paths.get(item.id);
      const path = kept && sameBox(kept.box, item.box) ? kept : { box: item.box, d: roundedBoxPath(item.box, radius) };
      nextPaths.set(item.id, path);
      const key = `${item.fill}\n${item.stroke}`;
      let group = groups.get(key);
      if (!group) groups.set(key, (group = { fill: item.fill, stroke: item.stroke, parts: [] }));
      group.parts.push(path.d);
    }
    const nextShapes = new Map<string, { shape: OverviewShape; parts: string[] }>();
    for (const [key, { fill, stroke, parts }] of groups) {
      const before = shapes.get(key);
      const same = before !== undefined && before.parts.length === parts.length && before.parts.every((d, i) => d === parts[i]);
      nextShapes.set(key, same ? before : { shape: { fill, stroke, d: parts.join('') }, parts });
    }
    paths = nextPaths;
    shapes = nextShapes;
    return [...nextShapes.values()].map((s) => s.shape);
  };
}
