import { describe, expect, it } from 'vitest';
import { normalizeHeading } from './analysis';
import { chapterGroupTitle, maxGroupTitleChars } from './groupTitle';

const codePoints = (text: string) => Array.from(text).length;
const words = (word: string, count: number) => Array.from({ length: count }, () => word).join(' ');

describe('chapterGroupTitle', () => {
  const longBook = `A Critical History of ${words('Comparative', 14)} Studies`;
  const longHeading = words('Heading', 25);
  const cases: { name: string; book: string | null; heading: string; want: string }[] = [
    { name: 'bare heading without a book', book: null, heading: 'Opening', want: 'Opening' },
    { name: 'book and heading', book: 'Deep Work', heading: 'Opening', want: 'Deep Work — Opening' },
    { name: 'whitespace folded as the store does', book: '  Deep\n Work ', heading: 'The\tEnd ', want: 'Deep Work — The End' },
    { name: 'an empty book title gives the bare heading', book: '   ', heading: 'Opening', want: 'Opening' },
    {
      name: 'a long book title loses words, the heading stays whole',
      book: longBook,
      heading: 'Chapter 3: Method',
      want: `A Critical History of ${words('Comparative', 9)}… — Chapter 3: Method`,
    },
    {
      name: 'exactly at the limit is kept',
      book: 'b'.repeat(maxGroupTitleChars - 6),
      heading: 'End',
      want: `${'b'.repeat(maxGroupTitleChars - 6)} — End`,
    },
    {
      name: 'a heading leaving no room for the book stands alone',
      book: 'Deep Work',
      heading: 'h'.repeat(maxGroupTitleChars - 3),
      want: 'h'.repeat(maxGroupTitleChars - 3),
    },
    {
      name: 'a heading too long on its own is shortened',
      book: 'Deep Work',
      heading: longHeading,
      want: `${words('Heading', 19)}…`,
    },
    { name: 'counts code points, not UTF-16 units', book: '😀'.repeat(160), heading: 'Hi', want: `${'😀'.repeat(154)}… — Hi` },
  ];
  it.each(cases)('$name', ({ book, heading, want }) => {
    const title = chapterGroupTitle(book, heading);
    expect(title).toBe(want);
    expect(codePoints(title)).toBeLessThanOrEqual(maxGroupTitleChars);
  });

  it('a shortened title is still recognised by its heading', () => {
    const title = chapterGroupTitle(longBook, 'Chapter 3: Method');
    expect(codePoints(`${longBook} — Chapter 3: Method`)).toBeGreaterThan(maxGroupTitleChars);
    expect(normalizeHeading(title).endsWith(` — ${normalizeHeading('Chapter 3: Method')}`)).toBe(true);
  });
});
