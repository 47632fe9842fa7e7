// The scrolling page column of the PDF reader.
// Stable for the reader pane: the props of `PdfViewerProps` and the operations of `PdfViewerHandle`
// (goToPage, flashMatch, highlightSentence, clearHighlight, sentenceRects), the page elements'
// `data-page` attribute and their `.textLayer` element.
import { useVirtualizer } from '@tanstack/react-virtual';
import type { PDFDocumentProxy } from 'pdfjs-dist';
import { useCallback, useEffect, useImperativeHandle, useLayoutEffect, useRef, useState, type ReactNode, type Ref } from 'react';
import { scrollWithin, whenScrollSettles } from '../components/scrollWithin';
import { pdfPosition, type NormalizedRect, type PdfPosition } from '../../books/anchor';
import { drawKey, PdfPage } from './PdfPage';
import { quietTime } from './quietTime';
import { useFirstPageSize } from './useFirstPageSize';
import './pdfViewer.css';
import { sentenceRange as sentenceRangeOf, sentenceRects, spansOverlapping, spansToFlash, whenTextLayer } from './textMarks';
import {
  clampPage,
  COLUMN_PADDING,
  columnWidth,
  itemOffset,
  OVERSCAN,
  PAGE_GAP,
  pagesToDraw,
  pageWidth,
  printedScale,
  scrollLeftFor,
  slotHeight,
  turnedSize,
  visiblePage,
  type Fit,
} from './viewGeometry';

export interface PdfViewerHandle {
  /** Jumps to a page (offset: share of the page from its top, 0..1) and reports the new position. */
  goToPage: (page: number, offset?: number) => void;
  /** Jumps to a page and flashes the spans of a find match at `offset` of the page text. */
  flashMatch: (page: number, offset: number, match: string) => void;
  /** Marks the sentence being read aloud: the range [start, end) of the page text. */
  highlightSentence: (page: number, start: number, end: number) => void;
  clearHighlight: () => void;
  /** The boxes of [start, end) of a page's text, in the stored page space (rotation undone). */
  sentenceRects: (page: number, start: number, end: number) => NormalizedRect[];
  /** Takes the keyboard focus, so the scrolling keys (PageDown, arrows, Home, End) move the pages. */
  focus: () => void;
}

export interface PdfViewerProps {
  pdf: PDFDocumentProxy;
  /** 0.5..4: multiplies the fitted page width. */
  zoom: number;
  fit?: Fit;
  rotation?: 0 | 90 | 180 | 270;
  /** CSS filter over each page canvas (the page tone), or none. */
  toneFilter?: string | null;
  initialPosition?: PdfPosition | null;
  onPositionChange?: (position: PdfPosition) => void;
  onVisiblePageChange?: (page: number) => void;
  /** The pages' drawn size against their printed size (1: as printed), on every change. */
  onScaleChange?: (scale: number) => void;
  /** The pane's highlight layer of a page. */
  renderPageOverlay?: (page: number) => ReactNode;
  ref?: Ref<PdfViewerHandle>;
}

const QUIET_MS = 250;
const SAME_PLACE = 0.001;
const FLASH_MS = 3000;
const FLASH_RETRY_MS = 150;
/** A scroll with no event for this long has landed. */
const SCROLL_SETTLE_MS = 500;
const SPEAK_RETRY_MS = 120;
/** How long a mark waits for its page's text to be drawn (a far page of a long book can take seconds). */
const TEXT_WAIT_MS = 30_000;
const SPEAK_HIGHLIGHT = 'tts-speaking';
const FIND_HIGHLIGHT = 'search-flash';

interface HighlightRegistry {
  set: (name: string, value: unknown) => void;
  get: (name: string) => unknown;
  delete: (name: string) => void;
}
type HighlightConstructor = new (...ranges: Range[]) => unknown;

/** The range of a find match on the layer, when its offset lands on the match's own text. */
function matchRange(layer: HTMLElement, offset: number, match: string): Range | null {
  const range = sentenceRangeOf(layer, offset, offset + match.length);
  const bare = (s: string) => s.replace(/\s+/g, '').toLowerCase();
  return range && bare(range.toString()) === bare(match) && bare(match) !== '' ? range : null;
}

function customHighlights(): { registry: HighlightRegistry; Highlight: HighlightConstructor } | null {
  const registry = (globalThis.CSS as unknown as { highlights?: HighlightRegistry } | undefined)?.highlights;
  const Highlight = (globalThis as unknown as { Highlight?: HighlightConstructor }).Highlight;
  return registry && Highlight ? { registry, Highlight } : null;
}

function useElementSize(element: HTMLElement | null) {
  const [size, setSize] = useState({ width: 0, height: 0 });
  useLayoutEffect(() => {
    if (!element) return;
    const measure = () => setSize({ width: element.clientWidth, height: element.clientHeight });
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [element]);
  return size;
}

export function PdfViewer({
  pdf,
  zoom,
  fit = 'width',
  rotation = 0,
  toneFilter = null,
  initialPosition = null,
  onPositionChange,
  onVisiblePageChange,
  onScaleChange,
  renderPageOverlay,
  ref,
}: PdfViewerProps) {
  const [scroller, setScroller] = useState<HTMLDivElement | null>(null);
  const pane = useElementSize(scroller);
  const firstPage = useFirstPageSize(pdf);

  const shape = firstPage ? turnedSize(firstPage, rotation) : null;
  const width = shape ? pageWidth(pane.width, pane.height, shape, zoom, fit) : 0;
  const height = slotHeight(width, shape);
  const scale = printedScale(width, shape);

  const virtualizer = useVirtualizer({
    count: pdf.numPages,
    getScrollElement: () => scroller,
    estimateSize: () => height + PAGE_GAP,
    overscan: OVERSCAN,
    paddingStart: COLUMN_PADDING,
    paddingEnd: COLUMN_PADDING - PAGE_GAP,
  });

  // ---- positions, jumps and keeping the place

  const placed = useRef(false);
  const [quiet] = useState(() => quietTime(QUIET_MS));
  const frame = useRef<number | undefined>(undefined);
  const last = useRef<PdfPosition>(pdfPosition(1, 0));
  const visible = useRef(1);
  const callbacks = useRef({ onPositionChange, onVisiblePageChange, onScaleChange });
  callbacks.current = { onPositionChange, onVisiblePageChange, onScaleChange };

  useEffect(() => {
    if (scale !== null) callbacks.current.onScaleChange?.(scale);
  }, [scale]);

  const nextFrame = useCallback((run: () => void) => {
    if (frame.current !== undefined) cancelAnimationFrame(frame.current);
    frame.current = requestAnimationFrame(() => {
      frame.current = undefined;
      run();
    });
  }, []);

  // A jump asked before the pages have a width is where they open, instead of the saved position.
  const opening = useRef<PdfPosition | null>(null);

  const jump = useCallback(
    (page: number, offset: number, report: boolean) => {
      const p = clampPage(page, pdf.numPages);
      const f = Math.min(1, Math.max(0, Number.isFinite(offset) ? offset : 0));
      last.current = pdfPosition(p, f);
      if (report) callbacks.current.onPositionChange?.(last.current);
      if (!placed.current) {
        opening.current = last.current;
        return;
      }
      quiet.hush();
      virtualizer.scrollToIndex(p - 1, { align: 'start' });
      nextFrame(() => {
        const item = virtualizer.measurementsCache[p - 1];
        if (item) virtualizer.scrollToOffset(item.start + f * item.size, { align: 'start' });
        // The scroll events of this frame's scroll are dispatched before the next frame's callbacks.
        requestAnimationFrame(() => quiet.landed());
      });
    },
    [pdf, virtualizer, quiet, nextFrame],
  );

  // Where the view's middle lies across the column (share of its width), kept through zooms.
  const across = useRef(0.5);

  const onScroll = useCallback(() => {
    const element = scroller;
    if (!element) return;
    if (element.scrollWidth > element.clientWidth) across.current = (element.scrollLeft + element.clientWidth / 2) / element.scrollWidth;
    const items = virtualizer.getVirtualItems();
    const page = visiblePage(items, element.scrollTop, height);
    if (page !== visible.current) {
      visible.current = page;
      callbacks.current.onVisiblePageChange?.(page);
    }
    if (!placed.current || quiet.quiet) return;
    const item = items.find((i) => i.index === page - 1);
    const position = pdfPosition(page, item ? itemOffset(element.scrollTop, item) : 0);
    // A pixel's worth of offset is no new place (a jump lands on whole pixels).
    if (position.page === last.current.page && Math.abs(position.offset - last.current.offset) < SAME_PLACE) return;
    last.current = position;
    callbacks.current.onPositionChange?.(position);
  }, [scroller, virtualizer, height, quiet]);

  useEffect(() => {
    if (!scroller) return;
    scroller.addEventListener('scroll', onScroll, { passive: true });
    return () => scroller.removeEventListener('scroll', onScroll);
  }, [scroller, onScroll]);

  const column = columnWidth(pane.width, width);
  useLayoutEffect(() => {
    if (!scroller) return;
    // A page that fits leaves nothing to scroll; the next zoom starts from the middle.
    if (column <= scroller.clientWidth) across.current = 0.5;
    scroller.scrollLeft = scrollLeftFor(across.current, column, scroller.clientWidth);
  }, [scroller, column]);

  // Any change of the page size after placing re-measures and keeps the page and offset at the top.
  const laidOut = useRef({ width, height });

  // Opening position, the first time the pages get a width.
  useEffect(() => {
    if (placed.current || width <= 0) return;
    placed.current = true;
    laidOut.current = { width, height };
    const start = opening.current ?? initialPosition;
    if (start && (start.page > 1 || (start.offset ?? 0) > 0)) jump(start.page, start.offset ?? 0, false);
  }, [width, height, initialPosition, jump]);

  useEffect(() => {
    if (laidOut.current.width === width && laidOut.current.height === height) return;
    laidOut.current = { width, height };
    virtualizer.measure();
    if (!placed.current) return;
    quiet.hush();
    const { page, offset } = last.current;
    nextFrame(() => jump(page, offset, false));
  }, [width, height, virtualizer, quiet, nextFrame, jump]);

  useEffect(
    () => () => {
      quiet.dispose();
      if (frame.current !== undefined) cancelAnimationFrame(frame.current);
    },
    [quiet],
  );

  // ---- marks on the text layers

  const timers = useRef(new Set<number>());
  const later = useCallback((run: () => void, ms: number) => {
    const id = window.setTimeout(() => {
      timers.current.delete(id);
      run();
    }, ms);
    timers.current.add(id);
  }, []);
  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach((id) => window.clearTimeout(id));
  }, []);

  const speakTry = useRef(0);
  // The marks this viewer put in the web view's registry, which outlives the pages they range over.
  const shownMarks = useRef(new Map<string, unknown>());

  const clearHighlight = useCallback(() => {
    speakTry.current += 1;
    customHighlights()?.registry.delete(SPEAK_HIGHLIGHT);
    shownMarks.current.delete(SPEAK_HIGHLIGHT);
    scroller?.querySelectorAll('.tts-speaking').forEach((s) => s.classList.remove('tts-speaking'));
  }, [scroller]);

  // The current waits for a page's text layer: a newer mark, another document or the viewer's end
  // stops them.
  const flashWait = useRef(() => {});
  const flashSettle = useRef(() => {});
  const speakWait = useRef(() => {});
  const showMark = useCallback((name: string, api: NonNullable<ReturnType<typeof customHighlights>>, range: Range) => {
    const mark = new api.Highlight(range);
    api.registry.set(name, mark);
    shownMarks.current.set(name, mark);
    return mark;
  }, []);
  useEffect(
    () => () => {
      flashWait.current();
      flashSettle.current();
      speakWait.current();
      // A mark still shown when the document goes (its removal waited on a timer cancelled with
      // it) would keep the document's pages alive; another viewer's marks stay.
      const api = customHighlights();
      for (const [name, mark] of shownMarks.current) {
        if (api && api.registry.get(name) === mark) api.registry.delete(name);
      }
      shownMarks.current.clear();
    },
    [pdf],
  );

  const flashMatch = useCallback(
    (page: number, offset: number, match: string) => {
      jump(page, 0, true);
      const root = scroller;
      if (!root) return;
      flashWait.current();
      flashSettle.current();
      let spanTries = 0;
      const mark = (layer: HTMLElement) => {
        const api = customHighlights();
        api?.registry.delete(FIND_HIGHLIGHT);
        layer.querySelectorAll('.search-flash').forEach((s) => s.classList.remove('search-flash'));
        const spans = spansToFlash(layer, offset, match);
        if (spans.length === 0) {
          if (spanTries++ < 8) later(attempt, FLASH_RETRY_MS);
          return;
        }
        // The words found are marked where the web view marks ranges of text; else their spans.
        const range = api ? matchRange(layer, offset, match) : null;
        const flash = api && range ? showMark(FIND_HIGHLIGHT, api, range) : null;
        if (!flash) spans.forEach((s) => s.classList.add('search-flash'));
        scrollWithin(root, spans[0]!, 'center', true, 'center');
        // The mark's time counts from the view's arrival at it, not from the scroll's start.
        flashSettle.current = whenScrollSettles(root, SCROLL_SETTLE_MS, () =>
          later(() => {
            if (api && flash && api.registry.get(FIND_HIGHLIGHT) === flash) api.registry.delete(FIND_HIGHLIGHT);
            if (shownMarks.current.get(FIND_HIGHLIGHT) === flash) shownMarks.current.delete(FIND_HIGHLIGHT);
            layer.querySelectorAll('.search-flash').forEach((s) => s.classList.remove('search-flash'));
          }, FLASH_MS),
        );
      };
      const attempt = () => {
        flashWait.current = whenTextLayer(root, page, mark, TEXT_WAIT_MS);
      };
      requestAnimationFrame(attempt);
    },
    [jump, scroller, later, showMark],
  );

  const highlightSentence = useCallback(
    (page: number, start: number, end: number) => {
      const root = scroller;
      if (!root) return;
      clearHighlight();
      const ticket = speakTry.current;
      speakWait.current();
      let spanTries = 0;
      const mark = (layer: HTMLElement) => {
        if (ticket !== speakTry.current) return;
        const spans = spansOverlapping(layer, start, end);
        if (spans.length === 0) {
          if (spanTries++ < 8) later(attempt, SPEAK_RETRY_MS);
          return;
        }
        const api = customHighlights();
        const range = api ? sentenceRangeOf(layer, start, end) : null;
        if (api && range) showMark(SPEAK_HIGHLIGHT, api, range);
        else spans.forEach((s) => s.classList.add('tts-speaking'));
        const box = spans[0]!.getBoundingClientRect();
        const view = root.getBoundingClientRect();
        const outSideways = box.left < view.left || box.right > view.right;
        if (box.top < view.top + 48 || box.bottom > view.bottom - 48 || outSideways) {
          scrollWithin(root, spans[0]!, 'center', true, 'center');
        }
      };
      const attempt = () => {
        if (ticket === speakTry.current) speakWait.current = whenTextLayer(root, page, mark, TEXT_WAIT_MS);
      };
      requestAnimationFrame(attempt);
    },
    [scroller, clearHighlight, later, showMark],
  );

  useImperativeHandle(
    ref,
    () => ({
      goToPage: (page, offset = 0) => jump(page, offset, true),
      flashMatch,
      highlightSentence,
      clearHighlight,
      sentenceRects: (page, start, end) => (scroller ? sentenceRects(scroller, page, start, end, rotation) : []),
      focus: () => scroller?.focus({ preventScroll: true }),
    }),
    [jump, flashMatch, highlightSentence, clearHighlight, scroller, rotation],
  );

  // Which pages have settled (painted or failed) at which width and rotation: the page in view is
  // drawn first, then the pages ahead of it, nearest first, so that the next turn finds its page
  // drawn. A page started earlier that may not draw now (after a jump) waits until it may.
  const [settled, setSettled] = useState<ReadonlyMap<number, string>>(() => new Map());
  const onSettled = useCallback((pageNumber: number, key: string | null) => {
    setSettled((known) => {
      if ((known.get(pageNumber) ?? null) === key) return known;
      const next = new Map(known);
      if (key === null) next.delete(pageNumber);
      else next.set(pageNumber, key);
      return next;
    });
  }, []);

  const items = width > 0 ? virtualizer.getVirtualItems() : [];
  const inView = virtualizer.range;
  const current = drawKey(width, rotation);
  const order = pagesToDraw(
    items.map((item) => item.index),
    inView?.startIndex ?? 0,
    inView?.endIndex ?? 0,
    (index) => settled.get(index + 1) === current,
  );
  return (
    // Focusable, so a click in the pages gives it the scrolling keys and it keeps them while the
    // pages under the pointer are replaced.
    <div ref={setScroller} className="pdf-viewer kit-still-scroll" data-testid="pdf-viewer" tabIndex={-1}>
      <div className="pdf-viewer-column" style={{ height: virtualizer.getTotalSize(), width: column }}>
        {items.map((item) => (
          <div
            key={item.key}
            className="pdf-viewer-item"
            data-index={item.index}
            ref={virtualizer.measureElement}
            style={{ transform: `translateY(${item.start}px)` }}
          >
            <PdfPage
              pdf={pdf}
              pageNumber={item.index + 1}
              width={width}
              height={height}
              rotation={rotation}
              toneFilter={toneFilter}
              overlay={renderPageOverlay?.(item.index + 1)}
              mayDraw={order.allowed.has(item.index)}
              mayPaint={order.allowed.has(item.index) && !order.held.has(item.index)}
              onSettled={onSettled}
            />
          </div>
        ))}
      </div>
    </div>
  );
}
