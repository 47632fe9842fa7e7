import { describe, expect, it } from 'vitest';
import { makeCard } from '../../testSupport/cards';
import type { Chapter } from '../../shell/bridge/types';
import { activeOutlineIndex, cardJump, highlightAt, pageFieldTarget, pageHighlights, sidebarOutline } from './pdfReaderModel';

const outline = [
  { label: 'Intro', page: 3, depth: 0 },
  { label: 'Part A', page: 10, depth: 0 },
  { label: 'A.1', page: 10, depth: 1 },
  { label: 'Part B', page: 40, depth: 0 },
];
const chapter = (heading: string, pageStart: number, pageEnd: number, ord: number): Chapter => ({ heading, pageStart, pageEnd, ord, chunks: 0 });
const chapters = [chapter('Intro', 3, 9, 0), chapter('Part A', 10, 39, 1), chapter('Part B', 40, 99, 2)];

describe('contents', () => {
  it('gives each entry its position, its page beside it and the chapter starting there', () => {
    const rows = sidebarOutline(outline, chapters);
    expect(rows[1]).toEqual({ id: '1', label: 'Part A', depth: 0, meta: '10', chapter: { title: 'Part A', unitStart: 10, unitEnd: 39 } });
    expect(rows[2]?.chapter).toEqual({ title: 'Part A', unitStart: 10, unitEnd: 39 });
    expect(sidebarOutline([{ label: 'x', page: 5, depth: 2 }], chapters)[0]).toEqual({ id: '0', label: 'x', depth: 2, meta: '5' });
  });

  it.each([
    { page: 1, want: null },
    { page: 3, want: 0 },
    { page: 12, want: 2 },
    { page: 500, want: 3 },
  ])('marks entry $want active on page $page', ({ page, want }) => {
    expect(activeOutlineIndex(outline, page)).toBe(want);
  });
});

describe('page field', () => {
  it.each([
    { text: '0', want: null },
    { text: '', want: null },
    { text: '9999', want: 120 },
    { text: '7', want: 7 },
  ])('$text opens $want', ({ text, want }) => {
    expect(pageFieldTarget(text, 120)).toBe(want);
  });
});

describe('card jumps', () => {
  it.each([
    { name: 'lands 0.08 above the first box', anchor: '{"kind":"pdf","page":4,"rects":[{"x":0,"y":0.5,"w":0.1,"h":0.1}]}', want: { page: 4, offset: 0.42 } },
    { name: 'never above the page', anchor: '{"kind":"pdf","page":2,"rects":[{"x":0,"y":0.03,"w":0.1,"h":0.1}]}', want: { page: 2, offset: 0 } },
    { name: 'an EPUB card does nothing', anchor: '{"kind":"epub","cfi":"epubcfi(/6/2)","quote":{"exact":"x"}}', want: null },
    { name: 'a broken anchor does nothing', anchor: '{oops', want: null },
  ])('$name', ({ anchor, want }) => {
    const jump = cardJump(makeCard({ id: 'c', anchor }));
    if (want === null) expect(jump).toBeNull();
    else expect(jump).toEqual({ page: want.page, offset: expect.closeTo(want.offset, 10) });
  });

  // A box near the bottom right of the page, as stored (unturned).
  const low = makeCard({ id: 'low', anchor: '{"kind":"pdf","page":3,"rects":[{"x":0.6,"y":0.8,"w":0.3,"h":0.05}]}' });
  it.each([
    { rotation: 0, offset: 0.72 },
    { rotation: 90, offset: 0.52 },
    { rotation: 180, offset: 0.07 },
    { rotation: 270, offset: 0.02 },
  ])('on pages turned $rotation degrees it lands 0.08 above the box as shown', ({ rotation, offset }) => {
    expect(cardJump(low, rotation)).toEqual({ page: 3, offset: expect.closeTo(offset, 10) });
  });
});

describe('highlights', () => {
  const box = { x: 0.1, y: 0.2, w: 0.3, h: 0.1 };
  const twoPages = makeCard({
    id: 'sel',
    color: 'blue',
    anchor: JSON.stringify({ kind: 'pdf', page: 2, rects: [box], continues: [{ page: 3, rects: [{ x: 0.1, y: 0, w: 0.5, h: 0.05 }] }] }),
  });
  const lasso = makeCard({
    id: 'lasso',
    anchor: JSON.stringify({ kind: 'pdf', page: 2, rects: [{ x: 0, y: 0, w: 0.5, h: 0.5 }], polygon: [{ x: 0, y: 0 }, { x: 0.5, y: 0 }, { x: 0, y: 0.5 }] }),
  });
  const note = makeCard({ id: 'note', anchor: null });

  it('paints a selection on both of its pages and skips cards without boxes there', () => {
    expect(pageHighlights([twoPages, note], 2, 0, false, new Set()).map((h) => h.card.id)).toEqual(['sel']);
    expect(pageHighlights([twoPages], 3, 0, false, new Set())[0]?.rects).toEqual([{ x: 0.1, y: 0, w: 0.5, h: 0.05 }]);
    expect(pageHighlights([twoPages], 4, 0, false, new Set())).toEqual([]);
  });

  it('turns boxes for display at rotation 90', () => {
    expect(pageHighlights([twoPages], 2, 90, false, new Set())[0]?.rects).toEqual([{ x: 0.7, y: 0.1, w: 0.1, h: 0.3 }]);
  });

  it('hides cards in recall mode until revealed', () => {
    expect(pageHighlights([twoPages, lasso], 2, 0, true, new Set(['lasso'])).map((h) => h.hidden)).toEqual([true, false]);
  });

  it('hits outlines by the even-odd rule and boxes with their edges, last painted first', () => {
    const painted = pageHighlights([twoPages, lasso], 2, 0, false, new Set());
    expect(highlightAt(painted, { x: 0.15, y: 0.25 })?.card.id).toBe('lasso');
    expect(highlightAt(painted, { x: 0.38, y: 0.28 })?.card.id).toBe('sel');
    expect(highlightAt(painted, { x: 0.4, y: 0.3 })?.card.id).toBe('sel');
    expect(highlightAt(painted, { x: 0.45, y: 0.45 })).toBeNull();
  });
});
