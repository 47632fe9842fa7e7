import { describe, expect, it } from 'vitest';
import { frameBottomMiddle, snapRangeToWords } from './selection';

describe('snapRangeToWords', () => {
  it.each([
    { name: 'a selection inside two words', start: 6, end: 13, want: 'quick brown' },
    { name: 'a selection already on boundaries', start: 4, end: 9, want: 'quick' },
    { name: 'a selection ending on a blank', start: 11, end: 16, want: 'brown ' },
  ])('widens $name', ({ start, end, want }) => {
    const doc = new DOMParser().parseFromString('<p>The quick brown fox</p>', 'text/html');
    const text = doc.querySelector('p')!.firstChild!;
    const range = doc.createRange();
    range.setStart(text, start);
    range.setEnd(text, end);
    snapRangeToWords(range);
    expect(range.toString()).toBe(want);
  });
});

describe('frameBottomMiddle', () => {
  it('moves the box by the frame position', () => {
    expect(frameBottomMiddle(new DOMRect(10, 20, 100, 30), { left: 300, top: 40 })).toEqual({ x: 360, y: 90 });
  });
});
