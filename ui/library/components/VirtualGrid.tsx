import { defaultRangeExtractor, type Range, useVirtualizer } from '@tanstack/react-virtual';
import { type ReactNode, useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { afterFramesWhenIdle } from '../../kit/model/nextPaint';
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
  /**
   * A stand-in of the usual card, never shown: laid out in one column of the row the grid reads
   * its columns from, its height is then every row's estimate, so that rows of such cards are
   * placed right at once instead of being moved (and laid out again) once measured.
   */
  probe?: ReactNode;
}

interface Layout {
  columns: number;
  columnWidth: number;
  rowGap: number;
  /** The grid's top within the scrolling element's content. */
  offset: number;
  /** The scrolling element has a size: without one every row is rendered. */
  sized: boolean;
  /** The probe's height, null without one. */
  probeHeight: number | null;
}

/** Rows rendered beyond each edge of the view, once the grid's first frames have been painted. */
const OVERSCAN_ROWS = 2;
const UNMEASURED: Layout = { columns: 1, columnWidth: 176, rowGap: 16, offset: 0, sized: true, probeHeight: null };

function scrollingAncestor(element: HTMLElement): HTMLElement {
  for (let node = element.parentElement; node; node = node.parentElement) {
    if (/(auto|scroll)/.test(getComputedStyle(node).overflowY)) return node;
  }
  return document.documentElement;
}

// Every row is a grid of the full width with the grid's class: the first one tells the columns, and
// before the cards come it holds the probe.
function readLayout(grid: HTMLElement, scroller: HTMLElement | null): Layout {
  const first = grid.firstElementChild;
  const style = getComputedStyle(first ?? grid);
  const probe = first?.getAttribute('aria-hidden') === 'true' ? first.firstElementChild?.firstElementChild : null;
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
    // Rounded as the rows' own measures are.
    probeHeight: probe instanceof HTMLElement ? probe.offsetHeight : null,
  };
}

const sameWidth = (a: Layout, b: Layout) => a.columns === b.columns && Math.abs(a.columnWidth - b.columnWidth) < 0.5;

const sameLayout = (a: Layout, b: Layout) =>
  sameWidth(a, b) &&
  a.rowGap === b.rowGap &&
  Math.abs(a.offset - b.offset) < 0.5 &&
  a.sized === b.sized &&
  a.probeHeight === b.probeHeight;

/**
 * A card grid that renders only the rows in and near the view of its scrolling ancestor,
 * plus the row holding keyboard focus. Rows are measured as they render.
 */
export function VirtualGrid<T>({ items, itemKey, renderItem, label, className, estimateHeight, probe }: Props<T>) {
  const gridRef = useRef<HTMLDivElement>(null);
  const scrollerRef = useRef<HTMLElement | null>(null);
  const focusedRow = useRef<number | null>(null);
  // Unknown until the grid has been laid out once: the first commit holds only the probe's row to
  // read the columns and the probe from, so the cards are first rendered, and laid out, in their
  // real rows at their real heights.
  const [measured, setLayout] = useState<Layout | null>(null);
  const layout = measured ?? UNMEASURED;
  // The first frame holds only the rows in view; the rows around it, there for scrolling, are
  // rendered once the first frames have been painted and the page is idle.
  const [settled, setSettled] = useState(false);
  useEffect(() => {
    if (!measured || settled) return;
    return afterFramesWhenIdle(() => setSettled(true));
  }, [measured, settled]);

  useLayoutEffect(() => {
    const grid = gridRef.current;
    if (!grid) return;
    scrollerRef.current = scrollingAncestor(grid);
    const update = () => {
      const read = readLayout(grid, scrollerRef.current);
      setLayout((current) => {
        // The probe is read before the cards come; its height holds while the columns keep their width.
        const kept = read.probeHeight === null && current && sameWidth(current, read) ? current.probeHeight : null;
        const next = kept === null ? read : { ...read, probeHeight: kept };
        return current && sameLayout(current, next) ? current : next;
      });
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
    estimateSize: () => layout.probeHeight || estimateHeight(layout.columnWidth),
    overscan: settled ? OVERSCAN_ROWS : 0,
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
        <div className={`${className} library-grid-row`} aria-hidden="true">
          {probe && <div>{probe}</div>}
        </div>
      ) : rows ? (
        rows.map((r) => row(r.index, r.top))
      ) : (
        Array.from({ length: count }, (_, i) => row(i, null))
      )}
    </div>
  );
}
