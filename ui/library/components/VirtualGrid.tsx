import { defaultRangeExtractor, type Range, useVirtualizer } from '@tanstack/react-virtual';
import { type ReactNode, useCallback, useLayoutEffect, useRef, useState } from 'react';
import { rowCount, rowItems, trackCount, withFocusedRow } from '../model/grid';

interface Props<T> {
  items: readonly T[];
  itemKey: (item: T) => string;
  renderItem: (item: T) => ReactNode;
  label: string;
  /** The grid's class; its column template decides the columns per row. */
  className: string;
  /** A card's height for its column width, until the row has been measured. */
  estimateHeight: (columnWidth: number) => number;
}

interface Layout {
  columns: number;
  columnWidth: number;
  rowGap: number;
  /** The grid's top within the scrolling element's content. */
  offset: number;
  /** The scrolling element has a size: without one every row is rendered. */
  sized: boolean;
}

const OVERSCAN_ROWS = 2;
const UNMEASURED: Layout = { columns: 1, columnWidth: 176, rowGap: 16, offset: 0, sized: true };

function scrollingAncestor(element: HTMLElement): HTMLElement {
  for (let node = element.parentElement; node; node = node.parentElement) {
    if (/(auto|scroll)/.test(getComputedStyle(node).overflowY)) return node;
  }
  return document.documentElement;
}

// Every row is a grid of the full width with the grid's class: the first one tells the columns.
function readLayout(grid: HTMLElement, scroller: HTMLElement | null): Layout {
  const style = getComputedStyle(grid.firstElementChild ?? grid);
  const columns = trackCount(style.gridTemplateColumns);
  const columnGap = parseFloat(style.columnGap) || 0;
  const width = grid.clientWidth;
  const offset = scroller ? grid.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop : 0;
  return {
    columns,
    columnWidth: (width - columnGap * (columns - 1)) / columns,
    rowGap: parseFloat(style.rowGap) || 0,
    offset,
    sized: (scroller?.clientHeight ?? 0) > 0,
  };
}

const sameLayout = (a: Layout, b: Layout) =>
  a.columns === b.columns &&
  Math.abs(a.columnWidth - b.columnWidth) < 0.5 &&
  a.rowGap === b.rowGap &&
  Math.abs(a.offset - b.offset) < 0.5 &&
  a.sized === b.sized;

/**
 * A card grid that renders only the rows in and near the view of its scrolling ancestor,
 * plus the row holding keyboard focus. Rows are measured as they render.
 */
export function VirtualGrid<T>({ items, itemKey, renderItem, label, className, estimateHeight }: Props<T>) {
  const gridRef = useRef<HTMLDivElement>(null);
  const scrollerRef = useRef<HTMLElement | null>(null);
  const focusedRow = useRef<number | null>(null);
  // Unknown until the grid has been laid out once: the first commit holds one empty row to read the
  // columns from, so the cards are first rendered, and laid out, in their real rows.
  const [measured, setLayout] = useState<Layout | null>(null);
  const layout = measured ?? UNMEASURED;

  useLayoutEffect(() => {
    const grid = gridRef.current;
    if (!grid) return;
    scrollerRef.current = scrollingAncestor(grid);
    const update = () => {
      const next = readLayout(grid, scrollerRef.current);
      setLayout((current) => (current && sameLayout(current, next) ? current : next));
    };
    update();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(update);
    observer.observe(grid);
    if (scrollerRef.current) observer.observe(scrollerRef.current);
    return () => observer.disconnect();
  }, []);

  const count = measured ? rowCount(items.length, layout.columns) : 0;
  const rangeExtractor = useCallback(
    (range: Range) => withFocusedRow(defaultRangeExtractor(range), focusedRow.current, range.count),
    [],
  );
  const virtualizer = useVirtualizer({
    count,
    getScrollElement: () => scrollerRef.current,
    estimateSize: () => estimateHeight(layout.columnWidth),
    overscan: OVERSCAN_ROWS,
    gap: layout.rowGap,
    scrollMargin: layout.offset,
    rangeExtractor,
    initialRect: { width: window.innerWidth, height: window.innerHeight },
  });

  const rows = layout.sized
    ? virtualizer.getVirtualItems().map((row) => ({ index: row.index, top: row.start - layout.offset }))
    : null;
  const row = (index: number, top: number | null) => (
    <div
      key={index}
      data-index={index}
      ref={top === null ? undefined : virtualizer.measureElement}
      className={`${className} library-grid-row`}
      style={top === null ? undefined : { transform: `translateY(${top}px)` }}
      onFocus={() => {
        focusedRow.current = index;
      }}
    >
      {rowItems(items, index, layout.columns).map((item) => (
        <div role="listitem" key={itemKey(item)}>
          {renderItem(item)}
        </div>
      ))}
    </div>
  );

  return (
    <div
      ref={gridRef}
      className="library-grid-virtual"
      role="list"
      aria-label={label}
      data-windowed={rows ? '' : undefined}
      style={rows ? { height: virtualizer.getTotalSize() } : undefined}
    >
      {!measured ? (
        <div className={`${className} library-grid-row`} aria-hidden="true" />
      ) : rows ? (
        rows.map((r) => row(r.index, r.top))
      ) : (
        Array.from({ length: count }, (_, i) => row(i, null))
      )}
    </div>
  );
}
