// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { scrollTopFor, scrollWithin, whenScrollSettles } from './scrollWithin';

describe('scrollTopFor', () => {
  // A view 100 px high, scrolled to 500; the element's box is given relative to the view's top.
  it.each([
    { name: 'centre: the middle of the element at the middle of the view', top: 300, bottom: 320, block: 'center', want: 760 },
    { name: 'centre never goes above the start', top: -500, bottom: -480, block: 'center', want: 0 },
    { name: 'nearest: already shown, no scroll', top: 10, bottom: 90, block: 'nearest', want: null },
    { name: 'nearest: above the view, its top at the top', top: -30, bottom: -10, block: 'nearest', want: 470 },
    { name: 'nearest: below the view, its bottom at the bottom', top: 120, bottom: 140, block: 'nearest', want: 540 },
    { name: 'nearest: taller than the view, its top at the top', top: 120, bottom: 400, block: 'nearest', want: 620 },
  ] as const)('$name', ({ top, bottom, block, want }) => {
    expect(scrollTopFor(500, 100, top, bottom, block)).toBe(want);
  });
});

describe('scrollWithin', () => {
  const boxOf = (left: number, top: number, width: number, height: number) =>
    ({ left, top, width, height, right: left + width, bottom: top + height, x: left, y: top }) as DOMRect;

  it('centres an element both ways inside a view it lies beyond sideways', () => {
    const scroller = document.createElement('div');
    const span = document.createElement('span');
    scroller.append(span);
    scroller.getBoundingClientRect = () => boxOf(0, 0, 800, 600);
    // A match 1,500 px to the right of the view's edge on a page zoomed wide.
    span.getBoundingClientRect = () => boxOf(1500, 900, 100, 20);
    Object.defineProperties(scroller, { clientWidth: { value: 800 }, clientHeight: { value: 600 } });
    let to: ScrollToOptions | undefined;
    scroller.scrollTo = ((options: ScrollToOptions) => (to = options)) as typeof scroller.scrollTo;
    scrollWithin(scroller, span, 'center', true, 'center');
    expect(to).toEqual({ top: 610, left: 1150, behavior: 'smooth' });
  });
});

describe('whenScrollSettles', () => {
  // Scroll events at the given times (ms); a smooth scroll on a busy machine sends them far apart.
  it.each([
    { name: 'nothing scrolls: settled after the quiet', scrolls: [], quiet: 500, want: 500 },
    { name: 'a quick smooth scroll: the quiet counts from its last event', scrolls: [16, 32, 48, 300], quiet: 500, want: 800 },
    { name: 'frames 300 ms apart keep it waiting', scrolls: [300, 600, 900, 1200, 1500], quiet: 500, want: 2000 },
    { name: 'a pause longer than the quiet has settled', scrolls: [100, 700], quiet: 500, want: 600 },
  ])('$name', ({ scrolls, quiet, want }) => {
    vi.useFakeTimers();
    try {
      const scroller = document.createElement('div');
      let settledAt: number | null = null;
      const started = Date.now();
      whenScrollSettles(scroller, quiet, () => (settledAt = Date.now() - started));
      let now = 0;
      for (const at of scrolls) {
        vi.advanceTimersByTime(at - now);
        now = at;
        scroller.dispatchEvent(new Event('scroll'));
      }
      vi.advanceTimersByTime(10_000);
      expect(settledAt).toBe(want);
    } finally {
      vi.useRealTimers();
    }
  });

  it('never answers once ended, and stops listening', () => {
    vi.useFakeTimers();
    try {
      const scroller = document.createElement('div');
      const removed = vi.spyOn(scroller, 'removeEventListener');
      const then = vi.fn();
      whenScrollSettles(scroller, 500, then)();
      vi.advanceTimersByTime(10_000);
      expect(then).not.toHaveBeenCalled();
      expect(removed).toHaveBeenCalledWith('scroll', expect.any(Function));
    } finally {
      vi.useRealTimers();
    }
  });
});
