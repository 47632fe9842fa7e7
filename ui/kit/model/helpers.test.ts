import { describe, expect, it } from 'vitest';
import { cardTitle } from './cardTitle';
import { splitSnippet } from './snippet';
import { truncateWords } from './truncateWords';

const card = { displayTitle: null, noteMd: null, excerptText: null, isGroup: false };

describe('cardTitle', () => {
  const cases = [
    { name: 'no card', input: null, want: 'Untitled card' },
    { name: 'display title trimmed', input: { ...card, displayTitle: '  Title ', noteMd: 'note' }, want: 'Title' },
    {
      name: 'blank title falls to the note, before the excerpt',
      input: { ...card, displayTitle: '   ', noteMd: '**Bold** word', excerptText: 'excerpt' },
      want: 'Bold word',
    },
    { name: 'blank note falls to the excerpt', input: { ...card, noteMd: '  ', excerptText: ' text ' }, want: 'text' },
    { name: 'group without text', input: { ...card, isGroup: true }, want: 'Group' },
    { name: 'card without text', input: { ...card, excerptText: '  ' }, want: 'Untitled card' },
  ];
  it.each(cases)('$name', ({ input, want }) => {
    expect(cardTitle(input)).toBe(want);
  });
});

describe('truncateWords', () => {
  const words = (blankAt: number, length: number) =>
    Array.from({ length }, (_, i) => (i === blankAt ? ' ' : 'x')).join('');
  const cases = [
    { name: 'short text is only trimmed', text: '  short label ', limit: 42, want: 'short label' },
    { name: 'blank past 60 % cuts there', text: words(30, 50), limit: 42, want: words(30, 50).slice(0, 30) + '…' },
    { name: 'blank before 60 % cuts at the limit', text: words(20, 50), limit: 42, want: words(20, 50).slice(0, 42) + '…' },
    { name: 'trailing blanks before the ellipsis go', text: 'abcdef   ghijklmnop', limit: 9, want: 'abcdef…' },
    { name: 'counts code points, keeps surrogate pairs whole', text: '😀'.repeat(5), limit: 3, want: '😀😀😀…' },
    { name: 'exactly at the limit in code points', text: '😀'.repeat(3), limit: 3, want: '😀😀😀' },
  ];
  it.each(cases)('$name', ({ text, limit, want }) => {
    expect(truncateWords(text, limit)).toBe(want);
  });
});

describe('splitSnippet', () => {
  it('marks only the marker pairs; markup stays text', () => {
    expect(splitSnippet('<b>a</b> [mark]hit[/mark] & [mark]two')).toEqual([
      { text: '<b>a</b> ', marked: false },
      { text: 'hit', marked: true },
      { text: ' & ', marked: false },
      { text: 'two', marked: true },
    ]);
  });
});
