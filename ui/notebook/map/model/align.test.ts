import { describe, expect, it } from 'vitest';
import { type AlignItem, type AlignMode, alignPlacements } from './align';

const a = { id: 'a', x: 0, y: 0, width: 100, height: 50 };
const b = { id: 'b', x: 50, y: 20, width: 200, height: 60 };
const c = { id: 'c', x: 300, y: 100, width: 100, height: 40 };

describe('alignPlacements', () => {
  const cases: Array<{ mode: AlignMode; items: AlignItem[]; want: Array<{ id: string; x: number; y: number }> }> = [
    { mode: 'left', items: [a, b, c], want: [{ id: 'b', x: 0, y: 20 }, { id: 'c', x: 0, y: 100 }] },
    { mode: 'right', items: [a, b, c], want: [{ id: 'a', x: 300, y: 0 }, { id: 'b', x: 200, y: 20 }] },
    {
      mode: 'center-x',
      items: [a, b, c],
      want: [
        { id: 'a', x: 150, y: 0 },
        { id: 'b', x: 100, y: 20 },
        { id: 'c', x: 150, y: 100 },
      ],
    },
    { mode: 'top', items: [a, b, c], want: [{ id: 'b', x: 50, y: 0 }, { id: 'c', x: 300, y: 0 }] },
    { mode: 'bottom', items: [a, b, c], want: [{ id: 'a', x: 0, y: 90 }, { id: 'b', x: 50, y: 80 }] },
    {
      mode: 'center-y',
      items: [a, b, c],
      want: [
        { id: 'a', x: 0, y: 45 },
        { id: 'b', x: 50, y: 40 },
        { id: 'c', x: 300, y: 50 },
      ],
    },
    // Centres 50, 150, 350: the middle one moves to 200. Given out of order, sorted by centre.
    { mode: 'distribute-x', items: [c, a, b], want: [{ id: 'b', x: 100, y: 20 }] },
    // Centres 25, 50, 120: the middle one moves to 72.5, so y 42.5 rounds to 43.
    { mode: 'distribute-y', items: [a, b, c], want: [{ id: 'b', x: 50, y: 43 }] },
    { mode: 'distribute-x', items: [a, c], want: [] },
    { mode: 'left', items: [a], want: [] },
    { mode: 'left', items: [a, { ...b, x: 0.4 }], want: [] },
    { mode: 'left', items: [a, { ...b, x: 0.6 }], want: [{ id: 'b', x: 0, y: 20 }] },
  ];
  it.each(cases)('$mode over $items.length items', ({ mode, items, want }) => {
    expect(alignPlacements(items, mode)).toEqual(want);
  });
});
