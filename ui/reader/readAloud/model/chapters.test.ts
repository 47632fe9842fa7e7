import { describe, expect, it } from 'vitest';
import { currentChapter } from './chapters';

const chapters = [
  { heading: 'One', pageStart: 2, pageEnd: 4 },
  { heading: 'Two', pageStart: 5, pageEnd: 9 },
  { heading: 'Three', pageStart: 10, pageEnd: 12 },
];

describe('currentChapter', () => {
  it.each([
    [1, null],
    [2, 'One'],
    [4, 'One'],
    [9, 'Two'],
    [30, 'Three'],
  ])('unit %d is in %s', (unit, want) => {
    expect(currentChapter(chapters, unit)?.heading ?? null).toBe(want);
  });
});
