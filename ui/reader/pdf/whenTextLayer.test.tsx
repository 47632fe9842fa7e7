import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { whenTextLayer } from './textMarks';

// A page of a long book draws its text seconds after the jump to it; a mark waiting for it must
// still be set then, and a wait nobody answers must end.

function drawPage(root: HTMLElement, page: number, complete: boolean) {
  const element = document.createElement('div');
  element.dataset.page = String(page);
  const layer = document.createElement('div');
  layer.className = 'textLayer';
  layer.append(Object.assign(document.createElement('span'), { textContent: 'hyphenation' }));
  element.append(layer);
  root.append(element);
  if (complete) layer.append(Object.assign(document.createElement('div'), { className: 'endOfContent' }));
  return layer;
}

/** A page in the column whose drawing has not begun. */
function blankPage(root: HTMLElement, page: number) {
  const element = document.createElement('div');
  element.dataset.page = String(page);
  root.append(element);
  return element;
}

const settle = () => new Promise<void>((resolve) => queueMicrotask(resolve));

describe('whenTextLayer', () => {
  let root: HTMLElement;
  beforeEach(() => {
    vi.useFakeTimers();
    root = document.createElement('div');
    document.body.append(root);
  });
  afterEach(() => {
    root.remove();
    vi.useRealTimers();
  });

  it('answers at once for a page whose text is drawn', () => {
    const layer = drawPage(root, 3, true);
    const ready = vi.fn();
    whenTextLayer(root, 3, ready, 30_000);
    expect(ready).toHaveBeenCalledWith(layer);
  });

  it('answers when the text is drawn seconds later, not before it is complete, and only once', async () => {
    const ready = vi.fn();
    whenTextLayer(root, 1030, ready, 30_000);
    vi.advanceTimersByTime(7_000);
    drawPage(root, 12, true);
    const layer = drawPage(root, 1030, false);
    await settle();
    expect(ready).not.toHaveBeenCalled();
    layer.append(Object.assign(document.createElement('div'), { className: 'endOfContent' }));
    await settle();
    expect(ready).toHaveBeenCalledTimes(1);
    expect(ready).toHaveBeenCalledWith(layer);
    drawPage(root, 1031, true);
    await settle();
    expect(ready).toHaveBeenCalledTimes(1);
  });

  it('keeps waiting past its limit while the page is in the column, however late its text comes', async () => {
    const blank = blankPage(root, 1030);
    const ready = vi.fn();
    whenTextLayer(root, 1030, ready, 30_000);
    vi.advanceTimersByTime(95_000);
    blank.remove();
    const layer = drawPage(root, 1030, true);
    await settle();
    expect(ready).toHaveBeenCalledWith(layer);

    // Out of the column when the limit passes: the wait is over.
    const left = blankPage(root, 40);
    const gone = vi.fn();
    whenTextLayer(root, 40, gone, 30_000);
    vi.advanceTimersByTime(29_000);
    left.remove();
    vi.advanceTimersByTime(31_001);
    drawPage(root, 40, true);
    await settle();
    expect(gone).not.toHaveBeenCalled();
  });

  it('gives up after its limit, and when stopped', async () => {
    const late = vi.fn();
    whenTextLayer(root, 5, late, 30_000);
    vi.advanceTimersByTime(30_001);
    drawPage(root, 5, true);
    await settle();
    expect(late).not.toHaveBeenCalled();

    const stopped = vi.fn();
    const stop = whenTextLayer(root, 6, stopped, 30_000);
    stop();
    drawPage(root, 6, true);
    await settle();
    expect(stopped).not.toHaveBeenCalled();
  });
});
