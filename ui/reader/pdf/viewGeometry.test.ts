import { describe, expect, it } from 'vitest';
import {
  clampPage,
  columnWidth,
  DEFAULT_SLOT_HEIGHT,
  itemOffset,
  pagesToDraw,
  pageWidth,
  printedScale,
  scrollLeftFor,
  slotHeight,
  turnedSize,
  visiblePage,
} from './viewGeometry';

const letter = { width: 612, height: 792 };

describe('pageWidth', () => {
  it.each([
    { name: 'wide pane, fit width, zoom 1', pane: [1600, 900], zoom: 1, fit: 'width', width: 1400 },
    { name: 'wide pane, zoom 1.2', pane: [1600, 900], zoom: 1.2, fit: 'width', width: 1680 },
    { name: 'fit page', pane: [1000, 700], zoom: 1, fit: 'page', width: 491 },
    { name: 'fit width in the same pane', pane: [1000, 700], zoom: 1, fit: 'width', width: 952 },
    { name: 'fit page without available height falls back to width', pane: [1000, 60], zoom: 1, fit: 'page', width: 952 },
    { name: 'zoom 0.5 rounds', pane: [1001, 700], zoom: 0.5, fit: 'width', width: 477 },
    { name: 'no pane width', pane: [0, 700], zoom: 1, fit: 'width', width: 0 },
  ] as const)('$name', ({ pane, zoom, fit, width }) => {
    expect(pageWidth(pane[0], pane[1], letter, zoom, fit)).toBe(width);
  });

  it('fits a turned page by its turned proportions', () => {
    // At 90 degrees the page is 792 wide and 612 high: 636 px available x 792 / 612.
    expect(pageWidth(1000, 700, turnedSize(letter, 90), 1, 'page')).toBe(823);
    // 400 px available x 792 / 612.
    expect(pageWidth(1000, 464, turnedSize(letter, 90), 1, 'page')).toBe(518);
  });
});

describe('slotHeight', () => {
  it.each([
    { width: 952, page: letter, height: 1232 },
    { width: 0, page: letter, height: DEFAULT_SLOT_HEIGHT },
    { width: 952, page: null, height: DEFAULT_SLOT_HEIGHT },
    { width: 700, page: turnedSize(letter, 270), height: 541 },
  ])('W $width gives H $height', ({ width, page, height }) => {
    expect(slotHeight(width, page)).toBe(height);
  });
});

describe('visiblePage', () => {
  const items = [
    { index: 4, start: 4000, size: 1000 },
    { index: 5, start: 5000, size: 1000 },
    { index: 6, start: 6000, size: 1000 },
  ];
  it.each([
    { top: 4000, page: 5 },
    // Page 5's bottom (5000) lies 350 px below the top at 4650: not more, so page 6 is visible.
    { top: 4650, page: 6 },
    { top: 4649, page: 5 },
    { top: 9000, page: 5 },
  ])('at scroll $top the visible page is $page', ({ top, page }) => {
    expect(visiblePage(items, top, 1000)).toBe(page);
  });

  it('is page 1 with nothing drawn', () => {
    expect(visiblePage([], 500, 1000)).toBe(1);
  });
});

describe('itemOffset and clampPage', () => {
  it.each([
    { top: 5250, offset: 0.25 },
    { top: 4000, offset: 0 },
    { top: 7000, offset: 1 },
  ])('scroll $top is offset $offset into the page', ({ top, offset }) => {
    expect(itemOffset(top, { index: 5, start: 5000, size: 1000 })).toBe(offset);
  });

  it.each([
    [0, 1],
    [9999, 12],
    [3.4, 3],
    [Number.NaN, 1],
  ])('page %s of 12 clamps to %s', (page, clamped) => {
    expect(clampPage(page, 12)).toBe(clamped);
  });
});

describe('the column sideways', () => {
  it.each([
    { name: 'a page that fits: the pane', pane: 1000, width: 952, want: 1000 },
    { name: 'a zoomed page: its width and both margins', pane: 1000, width: 1904, want: 1952 },
  ])('$name', ({ pane, width, want }) => {
    expect(columnWidth(pane, width)).toBe(want);
  });

  it.each([
    { name: 'the middle stays in the middle', centre: 0.5, column: 1952, view: 1000, want: 476 },
    { name: 'a point left of the middle', centre: 0.3, column: 3000, view: 1000, want: 400 },
    { name: 'never before the left edge', centre: 0.1, column: 3000, view: 1000, want: 0 },
    { name: 'never beyond the right edge', centre: 0.95, column: 3000, view: 1000, want: 2000 },
    { name: 'no room to scroll', centre: 0.5, column: 1000, view: 1000, want: 0 },
  ])('$name', ({ centre, column, view, want }) => {
    expect(scrollLeftFor(centre, column, view)).toBe(want);
  });
});

describe('pagesToDraw', () => {
  const sorted = (set: Set<number>) => [...set].sort((a, b) => a - b);
  // Pages 38..42 drawn (indexes 37..41), page 40 in view.
  const drawn = [37, 38, 39, 40, 41];
  it.each([
    { name: 'a jump draws the page in view alone', settled: [], want: [39], held: [] },
    { name: 'then the pages ahead, the nearer painting first', settled: [39], want: [39, 40, 41], held: [41] },
    { name: 'the page after it paints once the nearer has settled', settled: [39, 40], want: [39, 40, 41], held: [] },
    { name: 'then those behind, the nearer painting first', settled: [39, 40, 41], want: [37, 38, 39, 40, 41], held: [37] },
    { name: 'the farthest behind paints last', settled: [38, 39, 40, 41], want: [37, 38, 39, 40, 41], held: [] },
    { name: 'pages settled out of turn open nothing past the page in view', settled: [40, 41], want: [39], held: [] },
    { name: 'a page ahead settled out of turn is not held', settled: [39, 41], want: [39, 40, 41], held: [] },
  ])('$name', ({ settled, want, held }) => {
    const order = pagesToDraw(drawn, 39, 39, (i) => settled.includes(i));
    expect(sorted(order.allowed)).toEqual(want);
    expect(sorted(order.held)).toEqual(held);
  });

  it('draws every page in view at once, holding none of them', () => {
    const order = pagesToDraw([3, 4, 5, 6, 7, 8], 5, 6, () => false);
    expect(sorted(order.allowed)).toEqual([5, 6]);
    expect(sorted(order.held)).toEqual([]);
  });

  it('holds the pages ahead behind the nearest one, in whatever order the list gives them', () => {
    expect(sorted(pagesToDraw([12, 11, 10, 9], 9, 9, (i) => i === 9).held)).toEqual([11, 12]);
  });

  it('at the end of the book, with nothing ahead, goes on to the pages behind', () => {
    expect(sorted(pagesToDraw([7, 8, 9], 9, 9, (i) => i === 9).allowed)).toEqual([7, 8, 9]);
  });
});

describe('printedScale', () => {
  it.each([
    { name: 'a letter page as printed', width: 816, scale: 1 },
    { name: 'half the printed size', width: 408, scale: 0.5 },
    { name: 'not drawn yet', width: 0, scale: null },
  ])('$name', ({ width, scale }) => {
    expect(printedScale(width, letter)).toBe(scale);
  });

  it('is unknown without a page size', () => expect(printedScale(816, null)).toBeNull());
});
