// Selection aids of the text layers: dragging from empty space of a page selects text, and the
// end-of-content element follows the selection's focus so the selection does not jump to the
// end of the page while it is extended over gaps between spans.
import { type LineBox, lineBox, turnedLayer } from '../model/wordSnap';

const layers = new Set<HTMLElement>();
let pointerDown = false;
// The text layer a left-button drag began in; only the end of such a drag extends the selection.
let dragLayer: HTMLElement | null = null;
let documentListeners = false;

interface CaretDocument {
  caretPositionFromPoint?: (x: number, y: number) => { offsetNode: Node; offset: number } | null;
  caretRangeFromPoint?: (x: number, y: number) => Range | null;
}

function caretAt(x: number, y: number): { node: Node; offset: number } | null {
  const doc = document as unknown as CaretDocument;
  const position = doc.caretPositionFromPoint?.(x, y);
  if (position) return { node: position.offsetNode, offset: position.offset };
  const range = doc.caretRangeFromPoint?.(x, y);
  return range ? { node: range.startContainer, offset: range.startOffset } : null;
}

/**
 * The caret nearest to a point among the layer's text spans: the nearest line first, then the
 * nearest span along it, measured in the page's directions (on a page turned by 90 or 270 degrees
 * lines run down the screen).
 */
export function nearestCaret(layer: HTMLElement, x: number, y: number): { node: Node; offset: number } | null {
  const turned = turnedLayer(layer);
  const along = turned ? y : x;
  const across = turned ? x : y;
  let best: { box: LineBox; dy: number; dx: number } | null = null;
  for (const span of layer.querySelectorAll<HTMLElement>('span')) {
    if (span.firstChild?.nodeType !== Node.TEXT_NODE) continue;
    const box = lineBox(span, turned);
    if (!(box.right - box.left > 0) || !(box.height > 0)) continue;
    const dy = across < box.top ? box.top - across : across > box.bottom ? across - box.bottom : 0;
    const dx = along < box.left ? box.left - along : along > box.right ? along - box.right : 0;
    if (!best || dy < best.dy - 0.5 || (Math.abs(dy - best.dy) <= 0.5 && dx < best.dx)) best = { box, dy, dx };
  }
  if (!best) return null;
  const onLine = Math.min(Math.max(along, best.box.left + 1), best.box.right - 1);
  const middle = (best.box.top + best.box.bottom) / 2;
  return turned ? caretAt(middle, onLine) : caretAt(onLine, middle);
}

function caretUnder(layer: HTMLElement, target: EventTarget | null, x: number, y: number) {
  if (target instanceof HTMLElement && target.tagName === 'SPAN' && layer.contains(target)) return caretAt(x, y);
  return nearestCaret(layer, x, y);
}

function endOf(layer: HTMLElement): HTMLElement | null {
  return layer.querySelector<HTMLElement>(':scope > .endOfContent');
}

/**
 * Puts the layer back as it rests; a layer already at rest is left untouched. Every key and click
 * calls this for every drawn layer, and moving the end element or writing a style, even to the
 * same value, makes the web view lay out and repaint the whole layer.
 */
function resetLayer(layer: HTMLElement) {
  const end = endOf(layer);
  if (end) {
    if (layer.lastChild !== end) layer.append(end);
    for (const property of ['width', 'height', 'user-select'] as const) {
      if (end.style.getPropertyValue(property) !== '') end.style.removeProperty(property);
    }
  }
  if (layer.classList.contains('selecting')) layer.classList.remove('selecting');
}

const resetAll = () => layers.forEach(resetLayer);

function layerOf(node: Node | null): HTMLElement | null {
  const element = node instanceof Element ? node : (node?.parentElement ?? null);
  return element?.closest<HTMLElement>('.textLayer') ?? null;
}

function focusBeforeAnchor(selection: Selection): boolean {
  const { anchorNode, focusNode, anchorOffset, focusOffset } = selection;
  if (!anchorNode || !focusNode) return false;
  if (anchorNode === focusNode) return focusOffset < anchorOffset;
  return (anchorNode.compareDocumentPosition(focusNode) & Node.DOCUMENT_POSITION_PRECEDING) !== 0;
}

function onSelectionChange() {
  const selection = document.getSelection();
  if (!selection || selection.rangeCount === 0 || selection.isCollapsed) {
    resetAll();
    return;
  }
  const range = selection.getRangeAt(0);
  for (const layer of layers) {
    if (!range.intersectsNode(layer)) resetLayer(layer);
    else if (!layer.classList.contains('selecting')) layer.classList.add('selecting');
  }
  const focusLayer = layerOf(selection.focusNode);
  const focusElement = selection.focusNode instanceof Element ? selection.focusNode : selection.focusNode?.parentElement;
  const span = focusElement?.closest('span');
  if (!focusLayer || !span || !focusLayer.contains(span) || !layers.has(focusLayer)) return;
  const end = endOf(focusLayer);
  if (!end) return;
  end.style.width = focusLayer.style.width || `${focusLayer.clientWidth}px`;
  end.style.height = focusLayer.style.height || `${focusLayer.clientHeight}px`;
  end.style.userSelect = 'text';
  if (focusBeforeAnchor(selection)) span.before(end);
  else span.after(end);
}

function onMouseDown(event: MouseEvent) {
  const layer = event.button === 0 ? layerOf(event.target as Node | null) : null;
  dragLayer = layer && layers.has(layer) ? layer : null;
}

function onMouseUp(event: MouseEvent) {
  const began = dragLayer;
  dragLayer = null;
  // A click elsewhere (a popover's button, the toolbar) leaves the selection as it is.
  if (!began || event.button !== 0 || layerOf(event.target as Node | null)) return;
  const selection = document.getSelection();
  if (!selection || selection.rangeCount === 0 || selection.isCollapsed) return;
  const layer = layerOf(selection.anchorNode);
  if (!layer || !layers.has(layer)) return;
  const box = layer.getBoundingClientRect();
  const x = Math.min(Math.max(event.clientX, box.left + 1), box.right - 1);
  const y = Math.min(Math.max(event.clientY, box.top + 1), box.bottom - 1);
  const caret = nearestCaret(layer, x, y);
  if (caret) selection.extend(caret.node, caret.offset);
}

function listenOnce() {
  if (documentListeners) return;
  documentListeners = true;
  document.addEventListener('pointerdown', () => (pointerDown = true));
  const release = () => {
    pointerDown = false;
    resetAll();
  };
  document.addEventListener('pointerup', release);
  window.addEventListener('blur', release);
  document.addEventListener('keyup', () => {
    if (!pointerDown) resetAll();
  });
  document.addEventListener('mousedown', onMouseDown, { capture: true });
  document.addEventListener('mouseup', onMouseUp);
  document.addEventListener('selectionchange', onSelectionChange);
}

/** Installs the aids on a drawn text layer; returns the function that removes them. */
export function installSelectionAids(layer: HTMLElement): () => void {
  listenOnce();
  if (!endOf(layer)) {
    const end = document.createElement('div');
    end.className = 'endOfContent';
    layer.append(end);
  }
  layers.add(layer);

  const onPointerDown = () => layer.classList.add('selecting');
  const onMouseDown = (event: MouseEvent) => {
    if (event.button !== 0) return;
    if (event.target !== layer && event.target !== endOf(layer)) return;
    event.preventDefault();
    const selection = document.getSelection();
    const start = nearestCaret(layer, event.clientX, event.clientY);
    if (!selection || !start) return;
    selection.collapse(start.node, start.offset);
    const onMove = (move: MouseEvent) => {
      const caret = caretUnder(layer, move.target, move.clientX, move.clientY);
      if (caret) selection.extend(caret.node, caret.offset);
    };
    const onUp = () => {
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('mouseup', onUp);
    };
    window.addEventListener('mousemove', onMove);
    window.addEventListener('mouseup', onUp);
  };
  layer.addEventListener('pointerdown', onPointerDown);
  layer.addEventListener('mousedown', onMouseDown);
  return () => {
    layer.removeEventListener('pointerdown', onPointerDown);
    layer.removeEventListener('mousedown', onMouseDown);
    layers.delete(layer);
    resetLayer(layer);
  };
}
