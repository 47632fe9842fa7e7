// Widening a finished mouse selection to whole words, each boundary by itself, across the text
// nodes that read as one run of text (one element, one line of a PDF text layer, one block).

const CONTEXT_NODES = 4;
const CONTEXT_STEPS = 16;

interface Boundary {
  node: Text;
  offset: number;
}

function lastText(node: Node): Text | null {
  if (node instanceof Text) return node;
  for (let c = node.lastChild; c; c = c.previousSibling) {
    const t = lastText(c);
    if (t) return t;
  }
  return null;
}

function firstText(node: Node): Text | null {
  if (node instanceof Text) return node;
  for (let c = node.firstChild; c; c = c.nextSibling) {
    const t = firstText(c);
    if (t) return t;
  }
  return null;
}

/** A selection boundary as a text node and an offset; null when no text is near it. */
export function textBoundary(container: Node, offset: number): Boundary | null {
  if (container instanceof Text) return { node: container, offset };
  const before = container.childNodes[offset - 1];
  const end = before ? lastText(before) : null;
  if (end) return { node: end, offset: end.length };
  const after = container.childNodes[offset];
  const start = after ? firstText(after) : null;
  return start ? { node: start, offset: 0 } : null;
}

function blockOf(node: Node): Element | null {
  for (let e = node.parentElement; e; e = e.parentElement) {
    const display = getComputedStyle(e).display;
    if (!display.startsWith('inline') && display !== 'ruby' && display !== 'contents') return e;
  }
  return null;
}

export interface LineBox {
  top: number;
  bottom: number;
  left: number;
  right: number;
  height: number;
}

/** A span's box along its line: on a layer turned by 90 or 270 degrees the line runs down the screen. */
export function lineBox(span: Element, turned: boolean): LineBox {
  const r = span.getBoundingClientRect();
  return turned ? { top: r.left, bottom: r.right, left: r.top, right: r.bottom, height: r.width } : r;
}

/** Whether a text layer's lines run down the screen (its page turned by 90 or 270 degrees). */
export function turnedLayer(layer: Element): boolean {
  const rotation = Number((layer as HTMLElement).dataset.mainRotation ?? 0);
  return rotation === 90 || rotation === 270;
}

/** Two spans of a text layer that stand side by side on one line. */
function sideBySide(a: Element, b: Element, layer: Element): boolean {
  const turned = turnedLayer(layer);
  const ra = lineBox(a, turned);
  const rb = lineBox(b, turned);
  const h = Math.min(ra.height, rb.height);
  if (!(h > 0)) return false;
  const overlap = Math.min(ra.bottom, rb.bottom) - Math.max(ra.top, rb.top);
  const gap = Math.max(ra.left, rb.left) - Math.min(ra.right, rb.right);
  return overlap >= 0.5 * h && gap <= 0.15 * h;
}

/** Whether two neighbouring text nodes read as one run of text. */
export function textNodesJoin(a: Text, b: Text): boolean {
  const pa = a.parentElement;
  const pb = b.parentElement;
  if (!pa || !pb) return false;
  if (pa === pb) return true;
  const la = pa.closest('.textLayer');
  const lb = pb.closest('.textLayer');
  if (la || lb) return la !== null && la === lb && sideBySide(pa, pb, la);
  const block = blockOf(a);
  return block !== null && block === blockOf(b);
}

function gather(node: Text, backwards: boolean): Text[] {
  const walker = document.createTreeWalker(node.ownerDocument.body ?? node.ownerDocument, NodeFilter.SHOW_TEXT);
  walker.currentNode = node;
  const out: Text[] = [];
  let last = node;
  for (let steps = 0; steps < CONTEXT_STEPS && out.length < CONTEXT_NODES; steps++) {
    const next = (backwards ? walker.previousNode() : walker.nextNode()) as Text | null;
    if (!next) break;
    if (next.length === 0) continue;
    if (!(backwards ? textNodesJoin(next, last) : textNodesJoin(last, next))) break;
    out.push(next);
    last = next;
  }
  return backwards ? out.reverse() : out;
}

type SegmenterLike = { segment: (text: string) => Iterable<{ segment: string; index: number; isWordLike?: boolean }> };

function wordSegmenter(): SegmenterLike | null {
  const Segmenter = (Intl as unknown as { Segmenter?: new (locale?: string, options?: object) => SegmenterLike }).Segmenter;
  return Segmenter ? new Segmenter(undefined, { granularity: 'word' }) : null;
}

/** The index moved to its word's start (or end) when it lies strictly inside a word of `text`. */
export function snapIndex(text: string, index: number, toEnd: boolean): number {
  const segmenter = wordSegmenter();
  if (!segmenter) return index;
  for (const s of segmenter.segment(text)) {
    const end = s.index + s.segment.length;
    if (s.isWordLike && index > s.index && index < end) return toEnd ? end : s.index;
    if (s.index >= index) break;
  }
  return index;
}

function snapBoundary(b: Boundary, toEnd: boolean): Boundary {
  const nodes = [...gather(b.node, true), b.node, ...gather(b.node, false)];
  let base = 0;
  for (const n of nodes) {
    if (n === b.node) break;
    base += n.length;
  }
  const joined = nodes.map((n) => n.data).join('');
  const index = snapIndex(joined, base + b.offset, toEnd);
  let start = 0;
  for (const n of nodes) {
    if (start + n.length >= index) return { node: n, offset: index - start };
    start += n.length;
  }
  return b;
}

/** Widens the window's selection to whole words, keeping its direction; exact when nothing moves. */
export function snapSelectionToWords(selection: Selection): void {
  if (selection.rangeCount === 0 || selection.isCollapsed) return;
  const range = selection.getRangeAt(0);
  const start = textBoundary(range.startContainer, range.startOffset);
  const end = textBoundary(range.endContainer, range.endOffset);
  const newStart = start ? snapBoundary(start, false) : null;
  const newEnd = end ? snapBoundary(end, true) : null;
  const moved = (a: Boundary | null, b: Boundary | null) => a !== null && b !== null && (a.node !== b.node || a.offset !== b.offset);
  if (!moved(start, newStart) && !moved(end, newEnd)) return;
  const s = moved(start, newStart) ? newStart! : { node: range.startContainer, offset: range.startOffset };
  const e = moved(end, newEnd) ? newEnd! : { node: range.endContainer, offset: range.endOffset };
  const backwards =
    selection.anchorNode !== null &&
    selection.focusNode !== null &&
    (selection.anchorNode === selection.focusNode
      ? selection.focusOffset < selection.anchorOffset
      : (selection.anchorNode.compareDocumentPosition(selection.focusNode) & Node.DOCUMENT_POSITION_PRECEDING) !== 0);
  if (backwards) selection.setBaseAndExtent(e.node, e.offset, s.node, s.offset);
  else selection.setBaseAndExtent(s.node, s.offset, e.node, e.offset);
}
