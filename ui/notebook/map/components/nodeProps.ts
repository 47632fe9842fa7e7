interface DrawnNodeProps {
  data: Record<string, unknown>;
  selected?: boolean;
  width?: number;
  height?: number;
}

/**
 * Whether a node can skip redrawing: same selection and size, and every data field the same value.
 * The scene builds new data objects on every change, so identity alone would redraw every node.
 */
export function sameNodeProps(a: DrawnNodeProps, b: DrawnNodeProps): boolean {
  if (a.selected !== b.selected || a.width !== b.width || a.height !== b.height) return false;
  const keys = Object.keys(a.data);
  if (keys.length !== Object.keys(b.data).length) return false;
  return keys.every((k) => Object.is(a.data[k], b.data[k]) || sameList(a.data[k], b.data[k]));
}

/** Lists of plain values (tag names) compared item by item. */
function sameList(a: unknown, b: unknown): boolean {
  return Array.isArray(a) && Array.isArray(b) && a.length === b.length && a.every((v, i) => Object.is(v, b[i]));
}
