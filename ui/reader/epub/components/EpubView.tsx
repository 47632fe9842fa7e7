// The book view: the renderer in the pane, every resource cleaned before it is shown, the reader's
// look applied, pages turned by wheel and keys, highlights painted and keys inside the book handed to
// the window as events.
import { useCallback, useEffect, useImperativeHandle, useRef, useState, type Ref } from 'react';
import type { FoliateBook, FoliateView, RelocateDetail, TocItem } from 'foliate-js/view.js';
import type { DrawFunction } from 'foliate-js/overlayer.js';
import type { Card, PageText } from '../../../shell/bridge/types';
import { fetchAsset } from '../../../books/fetchAsset';
import { epubAnchor, type EpubAnchor } from '../../../books/anchor';
import { cleanLoadedResource } from '../../../books/sectionCleaner';
import { epubStyleSheet, layoutAttributes, type EpubLook } from '../model/epubStyles';
import { bookLayout } from '../model/bookLayout';
import { annotationChanges, highlightCfis, highlightColor } from '../model/highlights';
import { sectionKeyAction, WHEEL_IDLE, wheelStep, windowKeyTurn, type WheelState } from '../model/paging';
import { snapSelectionToWords } from '../../model/wordSnap';
import { frameBottomMiddle, type Point } from '../model/selection';
import { bodyText, buildTextMap, extractSectionPages, offsetInRange, sentenceRange } from '../../../books/sectionText';
import { assertZip, readableSections } from '../../../books/openBook';
import { releaseClosedBookMemory } from '../../../books/releaseMemory';
import './epub.css';

export interface EpubSelection {
  anchor: EpubAnchor;
  text: string;
  popoverAt: Point;
}

export interface EpubLocation {
  cfi: string;
  fraction: number;
  tocItem: TocItem | null;
}

export interface EpubSearchMatch {
  id: string;
  label: string;
  pre: string;
  match: string;
  post: string;
  cfi: string;
}

export interface EpubSentence {
  cfi: string;
  text: string;
  label?: string;
}

export interface EpubViewHandle {
  goTo(target: string | number): Promise<void>;
  goToFraction(fraction: number): Promise<void>;
  prev(): Promise<void>;
  next(): Promise<void>;
  search(query: string, signal: AbortSignal, onMatch?: (match: EpubSearchMatch) => void): Promise<EpubSearchMatch[]>;
  clearSearch(): void;
  extractPages(): Promise<PageText[]>;
  sectionCount(): number;
  /**
   * The section's text as read aloud: as shown when it is the current section, else from its own
   * document, where only the markup hides text (show it first to read it as shown).
   */
  sectionText(index: number): Promise<string>;
  revealSection(index: number): Promise<void>;
  currentSection(): number;
  /** Where the shown page begins in `sectionText` of the current section; null when unknown. */
  shownOffset(): number | null;
  language(): string | null;
  /** `offset`: where the sentence starts in `sectionText` of the current section, when known. */
  highlightSpokenSentence(text: string, offset?: number | null): void;
  clearSpokenHighlight(): void;
  sentenceAnchor(text: string, offset?: number | null): EpubSentence | null;
}

export interface EpubViewProps {
  filePath: string;
  fileName: string;
  initialCfi: string | null;
  cards: Card[];
  look: EpubLook;
  recallMode?: boolean;
  readAloudActive?: boolean;
  revealedCfis?: ReadonlySet<string>;
  onReveal?: (cfi: string) => void;
  /**
   * The package is read: metadata, cover and sections are known, before any section shows, also
   * when the book then fails to show (`sectionCount` 0 when none can be shown).
   */
  onBookRead?: (book: FoliateBook, sectionCount: number) => void;
  onReady?: (book: FoliateBook) => void;
  /** The book shows its opening place: from now on it can move (`goTo`, `revealSection`). */
  onPlaced?: () => void;
  onRelocate?: (location: EpubLocation) => void;
  onSelection?: (selection: EpubSelection | null) => void;
  onAnnotationClick?: (cfi: string, at: Point) => void;
  onError?: (error: unknown) => void;
  /** The book opened without these parts (their files or manifest ids). */
  onMissingParts?: (missing: string[]) => void;
  /** A section is not well-formed XHTML; it is shown as far as the web view reads it. */
  onMalformedSection?: (path: string) => void;
  ref?: Ref<EpubViewHandle>;
}

const MAX_MATCHES = 500;
const NO_REVEALED: ReadonlySet<string> = new Set();

// The recall mask: an opaque box in the page colour with a dashed outline.
const drawMask: DrawFunction = (rects) => {
  const svg = 'http://www.w3.org/2000/svg';
  const g = document.createElementNS(svg, 'g');
  for (const r of rects) {
    const el = document.createElementNS(svg, 'rect');
    el.setAttribute('x', String(r.left));
    el.setAttribute('y', String(r.top));
    el.setAttribute('width', String(r.width));
    el.setAttribute('height', String(r.height));
    el.setAttribute('fill', 'Canvas');
    el.setAttribute('fill-opacity', '0.96');
    el.setAttribute('stroke', 'GrayText');
    el.setAttribute('stroke-dasharray', '3 2');
    el.style.mixBlendMode = 'normal';
    g.append(el);
  }
  return g;
};

function isEditable(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName);
}

const overlayOpen = () => document.querySelector('[role="dialog"], [role="menu"], [role="listbox"], .selection-popover') !== null;

function frameOffset(doc: Document): { left: number; top: number } {
  const frame = doc.defaultView?.frameElement;
  const box = frame?.getBoundingClientRect();
  return { left: box?.left ?? 0, top: box?.top ?? 0 };
}

function sendWindowEvent(name: string, detail?: Record<string, unknown>) {
  window.dispatchEvent(detail === undefined ? new Event(name) : new CustomEvent(name, { detail }));
}

export function EpubView(props: EpubViewProps) {
  const { filePath, fileName, initialCfi, cards, look, recallMode = false, readAloudActive = false, revealedCfis = NO_REVEALED, ref } = props;
  const host = useRef<HTMLDivElement>(null);
  const viewRef = useRef<FoliateView | null>(null);
  // Grows each time a book has opened, so the effects below run again against the new view.
  const [openCount, setOpenCount] = useState(0);
  const bumpOpen = useCallback(() => setOpenCount((c) => c + 1), []);
  const current = useRef<{ index: number; doc: Document | null }>({ index: 0, doc: null });
  const tocItem = useRef<TocItem | null>(null);
  const shownRange = useRef<Range | null>(null);
  const painted = useRef<Set<string>>(new Set());
  // Pages of the open book turn right to left.
  const rtl = useRef(false);
  // The listeners below live as long as the book; they read the latest props from here.
  const latest = useRef({ props, look, recallMode, readAloudActive, revealedCfis, cards });
  useEffect(() => {
    latest.current = { props, look, recallMode, readAloudActive, revealedCfis, cards };
  });

  // Opening, again whenever the file changes.
  useEffect(() => {
    const container = host.current;
    if (!container) return;
    let cancelled = false;
    let view: FoliateView | null = null;
    // The opened book holds an object URL per section and image it has loaded, for its lifetime.
    let opened: FoliateBook | null = null;
    let wheel: WheelState = WHEEL_IDLE;
    const live = () => !cancelled;

    const onSectionLoad = (e: Event) => {
      const { doc, index } = (e as CustomEvent<{ doc: Document; index: number }>).detail;
      current.current = { index, doc };
      doc.addEventListener('contextmenu', (ev) => ev.preventDefault());
      doc.addEventListener(
        'wheel',
        (ev) => {
          if (latest.current.look.flow !== 'paginated') return;
          const d = ev.deltaY !== 0 ? ev.deltaY : ev.deltaX;
          const step = wheelStep(wheel, d, ev.timeStamp);
          wheel = step.state;
          if (step.turn === 0) return;
          ev.preventDefault();
          void (step.turn > 0 ? view?.next() : view?.prev());
        },
        { passive: false },
      );
      doc.addEventListener('keydown', (ev) => {
        const sel = doc.getSelection();
        const action = sectionKeyAction(ev, {
          hasSelection: !!sel && !sel.isCollapsed,
          readAloudActive: latest.current.readAloudActive,
          scrolled: latest.current.look.flow === 'scrolled',
          overlayOpen: overlayOpen(),
          rtl: rtl.current,
        });
        if (!action) return;
        if (action.kind === 'turn') {
          ev.preventDefault();
          void (action.turn > 0 ? view?.next() : view?.prev());
        } else if (action.kind === 'tts-space') {
          ev.preventDefault();
          ev.stopImmediatePropagation();
          if (action.send) sendWindowEvent('kestrovan:tts-space');
        } else if (action.kind === 'event') {
          ev.preventDefault();
          sendWindowEvent(action.name, action.detail);
        } else {
          const copy = new KeyboardEvent('keydown', {
            key: ev.key,
            code: ev.code,
            ctrlKey: ev.ctrlKey,
            metaKey: ev.metaKey,
            altKey: ev.altKey,
            shiftKey: ev.shiftKey,
            bubbles: true,
            cancelable: true,
          });
          if (!document.dispatchEvent(copy)) ev.preventDefault();
        }
      });
      doc.addEventListener('mouseup', (ev) => {
        const alt = ev.altKey;
        setTimeout(() => reportSelection(doc, index, alt), 0);
      });
      doc.addEventListener('selectionchange', () => {
        const sel = doc.getSelection();
        if (!sel || sel.isCollapsed) latest.current.props.onSelection?.(null);
      });
    };

    const reportSelection = (doc: Document, index: number, alt: boolean) => {
      const onSelection = latest.current.props.onSelection;
      const sel = doc.getSelection();
      if (!sel || sel.isCollapsed || sel.rangeCount === 0) {
        onSelection?.(null);
        return;
      }
      if (!alt) snapSelectionToWords(sel);
      const range = sel.getRangeAt(0);
      const text = range.toString().trim();
      if (text === '' || !view) return;
      const cfi = view.getCFI(index, range);
      const popoverAt = frameBottomMiddle(range.getBoundingClientRect(), frameOffset(doc));
      onSelection?.({ anchor: epubAnchor(cfi, text, tocItem.current?.label), text, popoverAt });
    };

    const onDraw = (e: Event) => {
      const { draw, annotation } = (e as CustomEvent<{ draw: (f: DrawFunction, o?: Record<string, unknown>) => void; annotation: { value: string } }>).detail;
      const { recallMode: recall, revealedCfis: revealed, cards: shown } = latest.current;
      if (recall && !revealed.has(annotation.value)) draw(drawMask);
      else draw(overlayer.highlight, { color: highlightColor(shown, annotation.value) });
    };

    const onShow = (e: Event) => {
      const { value, range } = (e as CustomEvent<{ value: string; range: Range }>).detail;
      const { recallMode: recall, revealedCfis: revealed, props: p } = latest.current;
      if (recall && !revealed.has(value)) {
        p.onReveal?.(value);
        return;
      }
      const doc = range?.startContainer?.ownerDocument;
      const at = doc ? frameBottomMiddle(range.getBoundingClientRect(), frameOffset(doc)) : { x: window.innerWidth / 2, y: window.innerHeight / 2 };
      p.onAnnotationClick?.(value, at);
    };

    const onRelocate = (e: Event) => {
      const detail = (e as CustomEvent<RelocateDetail>).detail;
      tocItem.current = detail.tocItem ?? null;
      shownRange.current = detail.range ?? null;
      latest.current.props.onRelocate?.({ cfi: detail.cfi, fraction: detail.fraction, tocItem: detail.tocItem ?? null });
    };

    let overlayer: { highlight: DrawFunction };
    (async () => {
      const [{ makeBook }, overlay] = await Promise.all([import('foliate-js/view.js'), import('foliate-js/overlayer.js')]);
      overlayer = overlay.Overlayer;
      const blob = await fetchAsset(filePath);
      if (!live()) return;
      const file = new File([blob], fileName, { type: 'application/epub+zip' });
      await assertZip(file);
      const book = await makeBook(file);
      opened = book;
      if (!live()) {
        book.destroy?.();
        return;
      }
      rtl.current = bookLayout(book).rtl;
      // The fixed-layout renderer places pages by the book's direction; a language can give it.
      if (rtl.current) book.dir = 'rtl';
      const { missing } = await readableSections(book, { onMalformed: (path) => latest.current.props.onMalformedSection?.(path) }).catch((error: unknown) => {
        if (live()) latest.current.props.onBookRead?.(book, 0);
        throw error;
      });
      if (!live()) {
        book.destroy?.();
        return;
      }
      latest.current.props.onBookRead?.(book, book.sections.length);
      if (missing.length > 0) latest.current.props.onMissingParts?.(missing);
      book.transformTarget?.addEventListener('data', (e) => {
        const detail = (e as CustomEvent<{ data: unknown; type: string }>).detail;
        detail.data = cleanLoadedResource(detail.data, detail.type);
      });
      view = document.createElement('foliate-view') as FoliateView;
      view.style.cssText = 'display:block;width:100%;height:100%';
      view.addEventListener('load', onSectionLoad);
      view.addEventListener('relocate', onRelocate);
      view.addEventListener('draw-annotation', onDraw);
      view.addEventListener('show-annotation', onShow);
      view.addEventListener('create-overlay', () => {
        for (const cfi of painted.current) void view?.addAnnotation({ value: cfi });
      });
      // Links out of the book are not followed.
      view.addEventListener('external-link', (e) => e.preventDefault());
      container.append(view);
      await view.open(book);
      if (!live()) return;
      applyLook(view, latest.current.look);
      viewRef.current = view;
      latest.current.props.onReady?.(book);
      await view.init({ lastLocation: initialCfi, showTextStart: true });
      if (!live()) return;
      bumpOpen();
      latest.current.props.onPlaced?.();
    })().catch((error: unknown) => {
      if (!live()) return;
      console.error('epub open failed', error);
      latest.current.props.onError?.(error);
    });

    return () => {
      cancelled = true;
      viewRef.current = null;
      painted.current = new Set();
      current.current = { index: 0, doc: null };
      // The renderer cannot close a book it has not shown yet; the element goes all the same.
      try {
        view?.close();
      } catch (error) {
        console.warn('epub view closed before its first section', error);
      }
      view?.remove();
      opened?.destroy?.();
      opened = null;
      // The book's frames and resources are garbage now; the window collects them a moment later.
      releaseClosedBookMemory();
    };
    // initialCfi is read at opening only.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [filePath, fileName, bumpOpen]);

  // Look and layout, applied at once to the open book.
  useEffect(() => {
    if (viewRef.current) applyLook(viewRef.current, look);
  }, [look, openCount]);

  // Highlights follow the cards, recall mode and the revealed set.
  useEffect(() => {
    const view = viewRef.current;
    if (!view) return;
    const { add, remove } = annotationChanges(painted.current, highlightCfis(cards));
    for (const cfi of remove) void view.deleteAnnotation({ value: cfi });
    painted.current = new Set(add);
    for (const cfi of add) void view.addAnnotation({ value: cfi });
  }, [cards, recallMode, revealedCfis, openCount]);

  // Page keys on the main window.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const view = viewRef.current;
      if (!view) return;
      const target = e.target instanceof Element ? e.target : null;
      const turn = windowKeyTurn(e, {
        defaultPrevented: e.defaultPrevented,
        inEditable: isEditable(e.target),
        inMapCanvas: target?.closest('.react-flow, .map-canvas') != null,
        overlayOpen: overlayOpen(),
        scrolled: latest.current.look.flow === 'scrolled',
        rtl: rtl.current,
      });
      if (turn === null) return;
      e.preventDefault();
      void (turn > 0 ? view.next() : view.prev());
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  useImperativeHandle(
    ref,
    (): EpubViewHandle => {
      const view = () => viewRef.current;
      const located = (text: string, offset?: number | null) => {
        const doc = current.current.doc;
        return doc?.body ? sentenceRange(doc.body, text, offset) : null;
      };
      return {
        goTo: async (target) => void (await view()?.goTo(target)),
        goToFraction: async (f) => void (await view()?.goToFraction(Math.min(1, Math.max(0, f)))),
        prev: async () => void (await view()?.prev()),
        next: async () => void (await view()?.next()),
        async search(query, signal, onMatch) {
          const v = view();
          const found: EpubSearchMatch[] = [];
          if (!v || query.trim() === '') return found;
          for await (const result of v.search({ query })) {
            if (signal.aborted || result === 'done') break;
            if (!('subitems' in result)) continue;
            for (const item of result.subitems) {
              const match = { id: item.cfi, label: result.label ?? '', pre: item.excerpt.pre, match: item.excerpt.match, post: item.excerpt.post, cfi: item.cfi };
              found.push(match);
              onMatch?.(match);
              if (found.length >= MAX_MATCHES) return found;
            }
          }
          return found;
        },
        clearSearch: () => view()?.clearSearch(),
        extractPages: async () => extractSectionPages(view()?.book.sections ?? []),
        sectionCount: () => view()?.book.sections.length ?? 0,
        async sectionText(index) {
          // Read aloud: a block's end ends its sentence ("5. Using Chroots" / "6. Setting up").
          // The section on screen is read as shown (its style sheets hide what they hide), which is
          // the text `shownOffset` and the spoken highlight count in.
          const shown = current.current;
          if (shown.index === index && shown.doc?.body) return bodyText(shown.doc, '\n');
          const section = view()?.book.sections[index];
          try {
            return section?.createDocument ? bodyText(await section.createDocument(), '\n') : '';
          } catch {
            return '';
          }
        },
        revealSection: async (index) => void (await view()?.goTo(index)),
        currentSection: () => current.current.index,
        shownOffset() {
          const doc = current.current.doc;
          const shown = shownRange.current;
          if (!doc?.body || !shown || shown.startContainer.ownerDocument !== doc) return null;
          return offsetInRange(buildTextMap(doc.body), shown);
        },
        language: () => {
          const lang = view()?.book.metadata?.language;
          return (Array.isArray(lang) ? lang[0] : lang) ?? null;
        },
        highlightSpokenSentence(text, offset) {
          const win = current.current.doc?.defaultView as (Window & typeof globalThis) | null | undefined;
          if (!win?.CSS?.highlights || typeof win.Highlight !== 'function') return;
          const range = located(text, offset);
          if (!range) {
            win.CSS.highlights.delete('tts-speaking');
            return;
          }
          win.CSS.highlights.set('tts-speaking', new win.Highlight(range));
          const v = view();
          // A fixed page is shown whole.
          if (v && !v.isFixedLayout) void v.renderer.scrollToAnchor(range);
        },
        clearSpokenHighlight() {
          const win = current.current.doc?.defaultView as (Window & typeof globalThis) | null | undefined;
          win?.CSS?.highlights?.delete('tts-speaking');
        },
        sentenceAnchor(text, offset) {
          try {
            const range = located(text, offset);
            const v = view();
            if (!range || !v) return null;
            const label = tocItem.current?.label?.trim();
            return { cfi: v.getCFI(current.current.index, range), text, ...(label ? { label } : {}) };
          } catch {
            return null;
          }
        },
      };
    },
    [],
  );

  return <div ref={host} className="epub-view" data-testid="epub-view" />;
}

// The style sheet each view was last given: every setting the renderer is handed lays the section
// out again, so what has not changed is not handed over again.
const appliedSheets = new WeakMap<FoliateView, string>();

function applyLook(view: FoliateView, look: EpubLook) {
  const { flow, gap, background } = layoutAttributes(look);
  view.style.background = background;
  // A fixed page keeps the type, spacing and colours it was made with.
  if (view.isFixedLayout) return;
  if (view.renderer.getAttribute('flow') !== flow) view.renderer.setAttribute('flow', flow);
  if (view.renderer.getAttribute('gap') !== gap) view.renderer.setAttribute('gap', gap);
  const sheet = epubStyleSheet(look);
  if (appliedSheets.get(view) === sheet) return;
  appliedSheets.set(view, sheet);
  view.renderer.setStyles(sheet);
}
