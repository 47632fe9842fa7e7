import { type RefObject, useCallback, useEffect, useRef, useState } from 'react';
import type { PdfAnchor } from '../../books/anchor';
import { isEditableTarget } from '../model/events';
import { selectionAnchorFromScreen, type ShownPageBoxes } from '../model/excerpt';
import type { TextRange } from '../model/find';
import { snapSelectionToWords } from '../model/wordSnap';
import { clipToPage, mergeLineRects } from './textGeometry';
import { textSpans } from './textMarks';

/** A text selection waiting for an action in the popover. */
export interface PendingSelection {
  anchor: PdfAnchor;
  text: string;
  popoverAt: { x: number; y: number };
  /** The selection's offsets in the text of the anchor's page, when they could be found. */
  textRange: TextRange | null;
}

/** The part of `range` inside a page's text layer, as shown boxes in page fractions. */
function pageBoxes(range: Range, page: HTMLElement): ShownPageBoxes | null {
  const layer = page.querySelector('.textLayer');
  if (!layer) return null;
  const part = document.createRange();
  part.selectNodeContents(layer);
  if (range.compareBoundaryPoints(Range.START_TO_START, part) > 0) part.setStart(range.startContainer, range.startOffset);
  if (range.compareBoundaryPoints(Range.END_TO_END, part) < 0) part.setEnd(range.endContainer, range.endOffset);
  if (part.collapsed) return null;
  const rects = mergeLineRects(clipToPage([...part.getClientRects()], page.getBoundingClientRect()));
  return rects.length > 0 ? { page: Number(page.dataset.page), rects } : null;
}

/** Where a range boundary falls in the page text: spans in order, each its length plus one separator. */
function spanOffset(spans: readonly HTMLElement[], container: Node, offset: number): number | null {
  let running = 0;
  for (const span of spans) {
    const length = span.textContent?.length ?? 0;
    const text = span.firstChild;
    if (text && container === text) return running + Math.min(offset, length);
    if (container === span) return running + (offset === 0 ? 0 : length);
    running += length + 1;
  }
  return null;
}

export function selectionTextRange(layer: Element | null, range: Range): TextRange | null {
  if (!layer) return null;
  const spans = textSpans(layer as HTMLElement);
  const start = spanOffset(spans, range.startContainer, range.startOffset);
  const end = spanOffset(spans, range.endContainer, range.endOffset);
  return start !== null && end !== null && end > start ? { start, end } : null;
}

/** The pending excerpt of the window's selection inside `container`, or what to do with it. */
export function readPendingSelection(container: HTMLElement, rotation: number, exact: boolean): PendingSelection | null | 'outside' {
  const selection = window.getSelection();
  if (!selection || selection.rangeCount === 0 || selection.isCollapsed) return null;
  if (!container.contains(selection.getRangeAt(0).commonAncestorContainer)) return 'outside';
  if (!exact) snapSelectionToWords(selection);
  const range = selection.getRangeAt(0);
  const startNode = range.startContainer instanceof Element ? range.startContainer : range.startContainer.parentElement;
  const firstPage = startNode?.closest<HTMLElement>('[data-page]');
  if (!firstPage || !container.contains(firstPage)) return 'outside';
  const first = pageBoxes(range, firstPage);
  const text = selection.toString().trim();
  if (!first || text === '') return null;
  const firstNumber = Number(firstPage.dataset.page);
  const bounds = range.getBoundingClientRect();
  const later: ShownPageBoxes[] = [];
  for (const page of container.querySelectorAll<HTMLElement>('[data-page]')) {
    if (Number(page.dataset.page) <= firstNumber) continue;
    const box = page.getBoundingClientRect();
    if (box.bottom < bounds.top || box.top > bounds.bottom) continue;
    const boxes = pageBoxes(range, page);
    if (boxes) later.push(boxes);
  }
  later.sort((a, b) => a.page - b.page);
  const lines = range.getClientRects();
  const last = lines[lines.length - 1] ?? bounds;
  return {
    anchor: selectionAnchorFromScreen({ page: firstNumber, rects: first.rects }, later, text, rotation),
    text,
    popoverAt: { x: last.left + last.width / 2, y: last.bottom },
    textRange: selectionTextRange(firstPage.querySelector('.textLayer'), range),
  };
}

/**
 * Removes the window's selection when it is a selection of the pages in `container`. Any other is
 * left alone: with a text field focused the selection is that field's caret (a click into the
 * study pane, the toolbar or a dialog ends with a mouse release here too), and removing it leaves
 * the field focused but without a caret, so the keys typed into it insert nothing.
 */
export function dropSelectionIn(container: HTMLElement | null) {
  const selection = window.getSelection();
  if (!container || !selection || selection.rangeCount === 0 || selection.isCollapsed) return;
  if (isEditableTarget(document.activeElement)) return;
  if (container.contains(selection.getRangeAt(0).commonAncestorContainer)) selection.removeAllRanges();
}

/**
 * The selection waiting for the popover: read after every mouse release (Alt keeps exact characters),
 * cleared when the selection collapses. Clearing also drops the window's selection.
 */
export function usePdfSelection(containerRef: RefObject<HTMLElement | null>, rotation: number) {
  const [pending, setPending] = useState<PendingSelection | null>(null);
  const rotationRef = useRef(rotation);
  rotationRef.current = rotation;

  const clear = useCallback(() => {
    setPending(null);
    dropSelectionIn(containerRef.current);
  }, [containerRef]);

  useEffect(() => {
    let timer: number | undefined;
    const onMouseUp = (e: MouseEvent) => {
      const exact = e.altKey;
      window.clearTimeout(timer);
      timer = window.setTimeout(() => {
        const container = containerRef.current;
        if (!container) return;
        const next = readPendingSelection(container, rotationRef.current, exact);
        if (next === 'outside') return;
        if (next === null) clear();
        else setPending(next);
      }, 0);
    };
    const onSelectionChange = () => {
      const selection = window.getSelection();
      if (!selection || selection.rangeCount === 0 || selection.isCollapsed) setPending(null);
    };
    document.addEventListener('mouseup', onMouseUp);
    document.addEventListener('selectionchange', onSelectionChange);
    return () => {
      window.clearTimeout(timer);
      document.removeEventListener('mouseup', onMouseUp);
      document.removeEventListener('selectionchange', onSelectionChange);
    };
  }, [containerRef, clear]);

  return { pending, clear };
}
