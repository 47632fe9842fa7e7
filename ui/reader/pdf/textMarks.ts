import type { NormalizedRect } from '../../books/anchor';
import { storedRect } from '../../books/anchor';
import { clipToPage, flashSpans, mergeLineRects, spansInRange } from './textGeometry';

// Marks on a page's text layer: the flash of a find match, the sentence read aloud and its boxes.

export const pageElement = (root: ParentNode, page: number) => root.querySelector<HTMLElement>(`[data-page="${page}"]`);

/** The page's text layer once it is complete (its end-of-content element is added last). */
export const textLayerOf = (root: ParentNode, page: number) =>
  pageElement(root, page)?.querySelector<HTMLElement>('.textLayer:has(> .endOfContent)') ?? null;

/**
 * Calls `ready` with the page's text layer as soon as it is complete: at once when it is, else when
 * the page's drawing adds it under `root`. A page in the column is drawn however long a busy machine
 * takes, so the wait goes on while it is there; a page far from view may never be drawn, so the wait
 * ends unanswered when `limitMs` passes with the page out of the column. Returns a function that
 * ends the wait.
 */
export function whenTextLayer(root: HTMLElement, page: number, ready: (layer: HTMLElement) => void, limitMs: number) {
  const now = textLayerOf(root, page);
  if (now) {
    ready(now);
    return () => {};
  }
  const observer = new MutationObserver(() => {
    const layer = textLayerOf(root, page);
    if (!layer) return;
    stop();
    ready(layer);
  });
  let timer = window.setTimeout(expire, limitMs);
  function expire() {
    if (pageElement(root, page)) timer = window.setTimeout(expire, limitMs);
    else stop();
  }
  function stop() {
    observer.disconnect();
    window.clearTimeout(timer);
  }
  observer.observe(root, { childList: true, subtree: true });
  return stop;
}

/** The layer's text spans in document order (marked-content wrappers left out). */
export const textSpans = (layer: HTMLElement) => [...layer.querySelectorAll<HTMLElement>('span:not(.markedContent)')];

const spanLength = (span: HTMLElement) => span.textContent?.length ?? 0;

/** The spans overlapping the character range [start, end) of the page's text. */
export function spansOverlapping(layer: HTMLElement, start: number, end: number) {
  const spans = textSpans(layer);
  return spansInRange(spans.map(spanLength), start, end).map((i) => spans[i]!);
}

export function spansToFlash(layer: HTMLElement, offset: number, match: string) {
  const spans = textSpans(layer);
  return flashSpans(
    spans.map((s) => s.textContent ?? ''),
    offset,
    match,
  ).map((i) => spans[i]!);
}

/**
 * One DOM range from `start` inside the first overlapping span to `end` inside the last, counting
 * only spans whose only child is a text node; null when it cannot be built.
 */
export function sentenceRange(layer: HTMLElement, start: number, end: number): Range | null {
  let offset = 0;
  let first: { node: Node; at: number } | null = null;
  let last: { node: Node; at: number } | null = null;
  for (const span of textSpans(layer)) {
    const length = spanLength(span);
    const o = offset;
    offset += length + 1;
    if (!(o < end && o + length > start)) continue;
    const text = span.childNodes.length === 1 ? span.firstChild : null;
    if (text?.nodeType !== Node.TEXT_NODE) continue;
    if (!first) first = { node: text, at: Math.min(Math.max(0, start - o), length) };
    last = { node: text, at: Math.min(Math.max(0, end - o), length) };
  }
  if (!first || !last) return null;
  const range = document.createRange();
  range.setStart(first.node, first.at);
  range.setEnd(last.node, last.at);
  return range;
}

const boxOf = (r: DOMRect) => ({ left: r.left, top: r.top, width: r.width, height: r.height });

/** The boxes of [start, end) on `page`, in the stored (unturned) page space. */
export function sentenceRects(root: ParentNode, page: number, start: number, end: number, rotation: number): NormalizedRect[] {
  const element = pageElement(root, page);
  const layer = element?.querySelector<HTMLElement>('.textLayer');
  if (!element || !layer) return [];
  const range = sentenceRange(layer, start, end);
  const boxes = range
    ? [...range.getClientRects()].map(boxOf)
    : spansOverlapping(layer, start, end).map((s) => boxOf(s.getBoundingClientRect()));
  const shown = mergeLineRects(clipToPage(boxes, boxOf(element.getBoundingClientRect())));
  return shown.map((r) => storedRect(r, rotation));
}
