import { groupByParent } from './tree';

export type Density = 'compact' | 'standard' | 'study';

export interface DensityMetrics {
  label: string;
  nodeWidth: number;
  nodeHeight: number;
  gapX: number;
  gapY: number;
}

export const densities: readonly Density[] = ['compact', 'standard', 'study'];

export const densityMetrics: Record<Density, DensityMetrics> = {
  compact: { label: 'Compact', nodeWidth: 200, nodeHeight: 60, gapX: 44, gapY: 8 },
  standard: { label: 'Standard', nodeWidth: 248, nodeHeight: 128, gapX: 56, gapY: 14 },
  study: { label: 'Study', nodeWidth: 288, nodeHeight: 176, gapX: 64, gapY: 18 },
};

export interface Point {
  x: number;
  y: number;
}

export interface LayoutInput {
  id: string;
  /** The parent's id, or null for a root. A parent missing from the inputs also makes a root. */
  parentId: string | null;
  sortOrder: number;
  collapsed: boolean;
  manual: Point | null;
  /**
   * Drawn as a frame around its descendants: it sits at the top of its band and its band holds a header
   * above the members and a margin below them, so the frame covers nothing beneath it.
   */
  frame?: boolean;
}

/** A frame's margin right of and below its members, and the header above them. */
export const frameMargin = 18;
export const frameHeader = 30;

export interface TreeLayoutResult {
  /** Top-left corners. */
  positions: Map<string, Point>;
  /** Cards under a collapsed card. */
  hidden: Set<string>;
  totalHeight: number;
}

/** Columns of the loose-card grid. */
export const gridColumns = (count: number): number => Math.min(8, Math.max(1, Math.ceil(Math.sqrt(count * 1.6))));

const compareInputs = (a: LayoutInput, b: LayoutInput) => a.sortOrder - b.sortOrder || a.id.localeCompare(b.id);

/**
 * The horizontal tree layout: branches stacked from the top, loose roots in a grid below them, then
 * manual positions moving whole subtrees. Cards in a parent cycle reach no root and get no position.
 */
export function TreeLayout(inputs: readonly LayoutInput[], metrics: DensityMetrics = densityMetrics.standard): TreeLayoutResult {
  const { nodeWidth: W, nodeHeight: H, gapX: GX, gapY: GY } = metrics;
  const children = groupByParent(inputs, (i) => i.parentId);
  for (const list of children.values()) list.sort(compareInputs);

  const positions = new Map<string, Point>();
  const hidden = new Set<string>();
  const heights = new Map<string, number>();
  // Every walk below marks what it has entered, so a cycle cannot be walked twice.
  const measured = new Set<string>();

  const subtreeHeight = (node: LayoutInput): number => {
    const known = heights.get(node.id);
    if (known !== undefined) return known;
    if (measured.has(node.id)) return H;
    measured.add(node.id);
    const list = children.get(node.id) ?? [];
    let h = H;
    if (!node.collapsed && list.length > 0) {
      let sum = GY * (list.length - 1);
      for (const child of list) sum += subtreeHeight(child);
      h = node.frame ? frameHeader + sum + frameMargin : Math.max(H, sum);
    }
    heights.set(node.id, h);
    return h;
  };

  const hideDescendants = (node: LayoutInput) => {
    const stack = [...(children.get(node.id) ?? [])];
    while (stack.length > 0) {
      const next = stack.pop()!;
      if (hidden.has(next.id) || next.id === node.id) continue;
      hidden.add(next.id);
      stack.push(...(children.get(next.id) ?? []));
    }
  };

  const place = (node: LayoutInput, depth: number, top: number) => {
    if (positions.has(node.id) || hidden.has(node.id)) return;
    const h = subtreeHeight(node);
    const framed = node.frame === true && !node.collapsed && (children.get(node.id)?.length ?? 0) > 0;
    positions.set(node.id, { x: depth * (W + GX), y: framed ? top : top + h / 2 - H / 2 });
    if (node.collapsed) {
      hideDescendants(node);
      return;
    }
    let t = framed ? top + frameHeader : top;
    for (const child of children.get(node.id) ?? []) {
      place(child, depth + 1, t);
      t += subtreeHeight(child) + GY;
    }
  };

  const roots = children.get(null) ?? [];
  const branches = roots.filter((r) => !r.collapsed && (children.get(r.id)?.length ?? 0) > 0);
  const loose = roots.filter((r) => r.collapsed || (children.get(r.id)?.length ?? 0) === 0);
  let g = 0;
  for (const root of branches) {
    place(root, 0, g);
    g += subtreeHeight(root) + GY;
  }
  if (loose.length > 0) {
    if (branches.length > 0) g += 2 * GY;
    const c = gridColumns(loose.length);
    loose.forEach((root, k) => {
      positions.set(root.id, { x: (k % c) * (W + GX), y: g + Math.floor(k / c) * (H + GY) });
      if (root.collapsed) hideDescendants(root);
    });
    g += Math.ceil(loose.length / c) * (H + GY);
  }

  // Manual positions: a manual card carries its subtree along; a manual descendant wins for its own subtree.
  const moved = new Set<string>();
  const applyManual = (node: LayoutInput, dx: number, dy: number) => {
    if (moved.has(node.id)) return;
    moved.add(node.id);
    const p = positions.get(node.id);
    if (p) {
      if (node.manual) {
        dx = node.manual.x - p.x;
        dy = node.manual.y - p.y;
      }
      if (dx !== 0 || dy !== 0) positions.set(node.id, { x: p.x + dx, y: p.y + dy });
    }
    for (const child of children.get(node.id) ?? []) applyManual(child, dx, dy);
  };
  for (const root of roots) applyManual(root, 0, 0);

  return { positions, hidden, totalHeight: Math.max(0, g - GY) };
}
