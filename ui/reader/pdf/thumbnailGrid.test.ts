import { describe, expect, it } from 'vitest';
import { rowPages, THUMB_WIDTH, thumbnailBoxHeight, thumbnailRow } from './thumbnailGrid';

describe('thumbnail rows', () => {
  it.each([
    { name: 'the first row', row: 0, count: 1000, pages: [1, 2] },
    { name: 'a full last row', row: 499, count: 1000, pages: [999, 1000] },
    { name: 'the last row of an odd count holds one page', row: 3, count: 7, pages: [7] },
    { name: 'beyond the book', row: 4, count: 7, pages: [] },
  ])('$name', ({ row, count, pages }) => {
    expect(rowPages(row, count)).toEqual(pages);
    for (const p of pages) expect(thumbnailRow(p)).toBe(row);
  });

  it.each([
    { name: 'upright letter page', rotation: 0, want: Math.round((THUMB_WIDTH * 792) / 612) },
    { name: 'turned letter page', rotation: 90, want: Math.round((THUMB_WIDTH * 612) / 792) },
  ])('box height: $name', ({ rotation, want }) => {
    expect(thumbnailBoxHeight({ width: 612, height: 792 }, rotation)).toBe(want);
  });
});
