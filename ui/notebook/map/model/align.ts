import { type GeometryNode, nodeSizeOr } from './geometry';

export interface AlignItem {
  id: string;
  x: number;
  y: number;
  width: number;
  height: number;
}

export type AlignMode = 'left' | 'center-x' | 'right' | 'top' | 'center-y' | 'bottom' | 'distribute-x' | 'distribute-y';

export const alignLabels: Record<AlignMode, { menu: string; history: string }> = {
  left: { menu: 'Left edges', history: 'Align left edges' },
  'center-x': { menu: 'Vertical centres', history: 'Align vertical centres' },
  right: { menu: 'Right edges', history: 'Align right edges' },
  top: { menu: 'Top edges', history: 'Align top edges' },
  'center-y': { menu: 'Horizontal centres', history: 'Align horizontal centres' },
  bottom: { menu: 'Bottom edges', history: 'Align bottom edges' },
  'distribute-x': { menu: 'Space out across', history: 'Space cards out across' },
  'distribute-y': { menu: 'Space out down', history: 'Space cards out down' },
};

export const alreadyAlignedNotice = 'Those cards are already aligned';

type Axis = { pos: 'x' | 'y'; size: 'width' | 'height' };
const axes: Record<'x' | 'y', Axis> = { x: { pos: 'x', size: 'width' }, y: { pos: 'y', size: 'height' } };

/** New positions along one axis, index by index. */
function placeAlong(items: readonly AlignItem[], { pos, size }: Axis, mode: 'start' | 'centre' | 'end' | 'distribute'): number[] {
  const start = Math.min(...items.map((i) => i[pos]));
  const end = Math.max(...items.map((i) => i[pos] + i[size]));
  switch (mode) {
    case 'start':
      return items.map(() => start);
    case 'end':
      return items.map((i) => end - i[size]);
    case 'centre': {
      const m = (start + end) / 2;
      return items.map((i) => m - i[size] / 2);
    }
    case 'distribute': {
      const centre = (i: AlignItem) => i[pos] + i[size] / 2;
      const order = items.map((_, k) => k).sort((a, b) => centre(items[a]!) - centre(items[b]!));
      const first = centre(items[order[0]!]!);
      const last = centre(items[order[order.length - 1]!]!);
      const out = items.map((i) => i[pos]);
      order.forEach((index, k) => {
        const c = first + (k * (last - first)) / (order.length - 1);
        out[index] = c - items[index]![size] / 2;
      });
      return out;
    }
  }
}

const modes: Record<AlignMode, [Axis, 'start' | 'centre' | 'end' | 'distribute']> = {
  left: [axes.x, 'start'],
  'center-x': [axes.x, 'centre'],
  right: [axes.x, 'end'],
  top: [axes.y, 'start'],
  'center-y': [axes.y, 'centre'],
  bottom: [axes.y, 'end'],
  'distribute-x': [axes.x, 'distribute'],
  'distribute-y': [axes.y, 'distribute'],
};

/** The items that move, with integer positions; unchanged ones (within 0.5) are left out. */
export function alignPlacements(items: readonly AlignItem[], mode: AlignMode): Array<{ id: string; x: number; y: number }> {
  const [axis, how] = modes[mode];
  if (items.length < 2 || (how === 'distribute' && items.length < 3)) return [];
  const placed = placeAlong(items, axis, how);
  const out: Array<{ id: string; x: number; y: number }> = [];
  items.forEach((item, k) => {
    const x = axis.pos === 'x' ? placed[k]! : item.x;
    const y = axis.pos === 'y' ? placed[k]! : item.y;
    if (Math.abs(x - item.x) > 0.5 || Math.abs(y - item.y) > 0.5) out.push({ id: item.id, x: Math.round(x), y: Math.round(y) });
  });
  return out;
}

/**
 * Aligns nodes in groups, one per frame (by `parentId`) and one for the top level, so frame-relative
 * positions are never compared with canvas ones. A node without a measured or declared size counts as
 * `fallback` (the density's card size).
 */
export function alignInGroups(
  nodes: readonly GeometryNode[],
  mode: AlignMode,
  fallback: { width: number; height: number },
): Array<{ id: string; x: number; y: number }> {
  const groups = new Map<string | undefined, AlignItem[]>();
  for (const n of nodes) {
    const item: AlignItem = { id: n.id, ...n.position, ...nodeSizeOr(n, fallback) };
    const list = groups.get(n.parentId);
    if (list) list.push(item);
    else groups.set(n.parentId, [item]);
  }
  return [...groups.values()].flatMap((items) => alignPlacements(items, mode));
}
