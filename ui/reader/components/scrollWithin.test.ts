import { describe, expect, it } from 'vitest';
import { scrollTopFor } from './scrollWithin';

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
