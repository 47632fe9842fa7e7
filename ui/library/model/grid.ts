/** Row layout of a card grid whose columns come from the stylesheet (auto-fill tracks). */

/** Columns in a resolved `grid-template-columns` value ("176px 176px 176px"); at least 1. */
export function trackCount(resolved: string): number {
  const value = resolved.trim();
  if (value === '' || value === 'none' || value.includes('(')) return 1;
  return Math.max(1, value.split(/\s+/).length);
}

/** The items of row `row` for `columns` per row. */
export function rowItems<T>(items: readonly T[], row: number, columns: number): T[] {
  return items.slice(row * columns, (row + 1) * columns);
}

export function rowCount(items: number, columns: number): number {
  return Math.ceil(items / Math.max(1, columns));
}

/** The rendered rows: the visible range plus the row holding keyboard focus, in order. */
export function withFocusedRow(indexes: number[], focused: number | null, count: number): number[] {
  if (focused === null || focused >= count || indexes.includes(focused)) return indexes;
  return [...indexes, focused].sort((a, b) => a - b);
}
