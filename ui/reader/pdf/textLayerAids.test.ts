// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installSelectionAids, nearestCaret } from './textLayerAids';

// jsdom lays nothing out: each span gets a screen box, and the caret at a point is the start of the
// span whose box holds it (its text node, offset 0) so the tests see which line was chosen.
type Box = [left: number, top: number, right: number, bottom: number];
const boxes = new Map<Element, Box>();
const rect = ([left, top, right, bottom]: Box) => ({ left, top, right, bottom, width: right - left, height: bottom - top, x: left, y: top }) as DOMRect;

function layerOf(rotation: number, spans: [string, Box][]): HTMLElement {
  const layer = document.createElement('div');
  layer.className = 'textLayer';
  layer.dataset.mainRotation = String(rotation);
  for (const [text, box] of spans) {
    const span = document.createElement('span');
    span.textContent = text;
    boxes.set(span, box);
    layer.append(span);
  }
  boxes.set(layer, [0, 0, 600, 800]);
  document.body.append(layer);
  return layer;
}

const spanAt = (x: number, y: number) =>
  [...boxes].find(([el, [l, t, r, b]]) => el.tagName === 'SPAN' && x >= l && x <= r && y >= t && y <= b)?.[0];

beforeEach(() => {
  Element.prototype.getBoundingClientRect = function (this: Element) {
    return rect(boxes.get(this) ?? [0, 0, 0, 0]);
  };
  Object.assign(document, {
    caretPositionFromPoint: (x: number, y: number) => {
      const span = spanAt(x, y);
      return span?.firstChild ? { offsetNode: span.firstChild, offset: 0 } : null;
    },
  });
});

afterEach(() => {
  document.body.replaceChildren();
  boxes.clear();
  document.getSelection()?.removeAllRanges();
});

/** One line of two spans with the aids installed, and the spans' text nodes. */
function lineWithAids() {
  const layer = layerOf(0, [
    ['Tides rise ', [100, 100, 200, 120]],
    ['twice a day', [200, 100, 300, 120]],
  ]);
  const remove = installSelectionAids(layer);
  const [first, second] = [...layer.querySelectorAll('span')].map((s) => s.firstChild!);
  return { layer, remove, first: first!, second: second! };
}

const chosen = (caret: { node: Node } | null) => caret?.node.textContent ?? null;

describe('nearestCaret', () => {
  // Two lines of a page; the second is short. Upright they are rows; turned 90 degrees they are
  // columns (the first line rightmost), with the short line ending higher up the screen.
  it.each([
    {
      name: 'upright: the line level with the point',
      rotation: 0,
      spans: [
        ['first line', [100, 100, 400, 120]],
        ['short', [100, 130, 200, 150]],
      ] as [string, Box][],
      point: [300, 140],
      want: 'short',
    },
    {
      name: 'turned 90: the column under the point, not the one level with it on screen',
      rotation: 90,
      spans: [
        ['first line', [300, 100, 320, 400]],
        ['short', [270, 100, 290, 200]],
      ] as [string, Box][],
      point: [285, 300],
      want: 'short',
    },
    {
      name: 'turned 270: the same in the other sense',
      rotation: 270,
      spans: [
        ['first line', [100, 400, 120, 700]],
        ['short', [130, 600, 150, 700]],
      ] as [string, Box][],
      point: [140, 450],
      want: 'short',
    },
  ])('$name', ({ rotation, spans, point, want }) => {
    const layer = layerOf(rotation, spans);
    expect(chosen(nearestCaret(layer, point[0]!, point[1]!))).toBe(want);
  });
});

describe('a mouse release outside the text layers', () => {
  const fire = (target: EventTarget, type: string, x: number, y: number) =>
    target.dispatchEvent(new MouseEvent(type, { bubbles: true, button: 0, clientX: x, clientY: y }));

  function selectLine() {
    const { layer, remove, first, second } = lineWithAids();
    const selection = document.getSelection()!;
    selection.setBaseAndExtent(first, 0, second, second.textContent!.length);
    const button = document.createElement('button');
    boxes.set(button, [120, 140, 160, 160]);
    document.body.append(button);
    return { layer, selection, button, remove, first };
  }

  it('after a click elsewhere (a popover button) leaves the selection as it was', () => {
    const { selection, button, remove } = selectLine();
    fire(button, 'mousedown', 150, 150);
    fire(button, 'mouseup', 150, 150);
    expect(selection.toString()).toBe('Tides rise twice a day');
    remove();
  });

  it('at the end of a drag that began in the layer pulls the selection to the nearest text', () => {
    const { selection, button, remove, first } = selectLine();
    fire(first.parentElement!, 'mousedown', 110, 110);
    fire(button, 'mouseup', 150, 150);
    // The release below the first span: the selection now ends at that span's caret.
    expect(selection.focusNode).toBe(first);
    remove();
  });
});

describe('a layer at rest', () => {
  // A key typed into a field, a click or a blur elsewhere resets every drawn layer. One at rest must
  // not be written to: the web view lays out and repaints a layer for any write to it.
  it.each([
    { name: 'a key released in a field', fire: () => document.body.querySelector('input')!.dispatchEvent(new KeyboardEvent('keyup', { bubbles: true, key: 'a' })) },
    { name: 'a click outside the pages', fire: () => document.body.dispatchEvent(new PointerEvent('pointerup', { bubbles: true })) },
    { name: 'the window losing focus', fire: () => window.dispatchEvent(new Event('blur')) },
    { name: 'the caret moving in a field', fire: () => document.dispatchEvent(new Event('selectionchange')) },
  ])('is left untouched by $name', async ({ fire }) => {
    const layer = layerOf(0, [['Tides rise ', [100, 100, 200, 120]]]);
    const remove = installSelectionAids(layer);
    document.body.append(document.createElement('input'));
    const writes: MutationRecord[] = [];
    const observer = new MutationObserver((records) => writes.push(...records));
    observer.observe(layer, { subtree: true, childList: true, attributes: true, characterData: true });
    fire();
    await Promise.resolve();
    writes.push(...observer.takeRecords());
    observer.disconnect();
    remove();
    expect(writes.map((w) => `${w.type} ${w.attributeName ?? ''}`)).toEqual([]);
  });

  it('is put back after a selection over it ends', () => {
    const { layer, remove, first, second } = lineWithAids();
    const selection = document.getSelection()!;
    selection.setBaseAndExtent(second, 4, first, 2);
    document.dispatchEvent(new Event('selectionchange'));
    const end = layer.querySelector<HTMLElement>('.endOfContent')!;
    expect([layer.classList.contains('selecting'), layer.lastChild === end]).toEqual([true, false]);
    selection.removeAllRanges();
    document.dispatchEvent(new Event('selectionchange'));
    expect([layer.classList.contains('selecting'), layer.lastChild === end, end.getAttribute('style') ?? '']).toEqual([false, true, '']);
    remove();
  });
});
