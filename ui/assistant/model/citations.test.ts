import { describe, expect, it } from 'vitest';
import { citationSegments, isUncitedAnswer, pagesLabel, passagesToggleLabel } from './citations';

describe('citationSegments', () => {
  it.each([
    { name: 'two chips of three citations, a mark beyond stays text', text: 'A [1] and [3], not [4].', n: 3, want: [
      { type: 'text', text: 'A ' }, { type: 'citation', index: 1 }, { type: 'text', text: ' and ' }, { type: 'citation', index: 3 }, { type: 'text', text: ', not [4].' },
    ] },
    { name: 'zero, a list with a comma and letters stay text', text: '[0] [1, 2] [a]', n: 2, want: [{ type: 'text', text: '[0] [1, 2] [a]' }] },
    { name: 'adjacent marks without text between', text: '[1][2]', n: 2, want: [{ type: 'citation', index: 1 }, { type: 'citation', index: 2 }] },
    { name: 'an opening bracket before a real mark', text: 'x [[2] y', n: 2, want: [{ type: 'text', text: 'x [' }, { type: 'citation', index: 2 }, { type: 'text', text: ' y' }] },
    { name: 'no closing bracket', text: 'open [1', n: 1, want: [{ type: 'text', text: 'open [1' }] },
    { name: 'no citations at all', text: 'see [1]', n: 0, want: [{ type: 'text', text: 'see [1]' }] },
    { name: 'two-digit index', text: '[12]', n: 12, want: [{ type: 'citation', index: 12 }] },
    { name: 'empty text', text: '', n: 3, want: [] },
  ])('$name', ({ text, n, want }) => {
    expect(citationSegments(text, n)).toEqual(want);
  });
});

describe('isUncitedAnswer', () => {
  it.each([
    { content: 'Plain words.', n: 2, want: true },
    { content: 'Cited [2].', n: 2, want: false },
    { content: 'Beyond [3].', n: 2, want: true },
    { content: '   \n', n: 0, want: false },
  ])('$content with $n citations gives $want', ({ content, n, want }) => {
    expect(isUncitedAnswer(content, n)).toBe(want);
  });
});

describe('labels', () => {
  it.each([
    { start: 4, end: 4, want: 'p. 4' },
    { start: 4, end: 7, want: 'pp. 4–7' },
  ])('pages $start to $end', ({ start, end, want }) => {
    expect(pagesLabel(start, end)).toBe(want);
  });

  it('keeps "passages" plural for one', () => {
    expect(passagesToggleLabel(false, 1)).toBe('Show 1 passages');
    expect(passagesToggleLabel(true, 3)).toBe('Hide 3 passages');
  });
});
