import { describe, expect, it } from 'vitest';
import { activeEntry, chapterOfEntry, flattenToc, outlineEntries, progressLabel, progressValues } from './contents';

const toc = [
  { label: ' Part One ', href: 'p1.xhtml', subitems: [{ label: 'Chapter 1', href: 'c1.xhtml' }, { label: 'Chapter  2', href: 'c2.xhtml#s' }] },
  { label: 'Notes', href: 'n.xhtml', subitems: null },
];

describe('contents', () => {
  it('flattens depth first with positions and depths', () => {
    expect(flattenToc(toc)).toEqual([
      { id: 0, label: 'Part One', href: 'p1.xhtml', depth: 0 },
      { id: 1, label: 'Chapter 1', href: 'c1.xhtml', depth: 1 },
      { id: 2, label: 'Chapter  2', href: 'c2.xhtml#s', depth: 1 },
      { id: 3, label: 'Notes', href: 'n.xhtml', depth: 0 },
    ]);
    expect(flattenToc(undefined)).toEqual([]);
  });

  it.each([
    { name: 'by href', current: { label: 'other', href: 'c1.xhtml' }, want: 1 },
    { name: 'by label when the href differs', current: { label: 'Notes', href: 'x.xhtml' }, want: 3 },
    { name: 'none', current: { label: 'Index', href: 'i.xhtml' }, want: null },
  ])('finds the active entry $name', ({ current, want }) => {
    expect(activeEntry(flattenToc(toc), current)?.id ?? null).toBe(want);
  });

  it('binds a chapter whose heading differs only in case and spacing', () => {
    const chapters = [{ heading: 'chapter 2 ', pageStart: 3, pageEnd: 4, ord: 1, chunks: 2 }];
    expect(chapterOfEntry(flattenToc(toc)[2]!, chapters)).toEqual({ title: 'chapter 2 ', unitStart: 3, unitEnd: 4 });
    expect(chapterOfEntry(flattenToc(toc)[1]!, chapters)).toBeNull();
  });

  it.each([
    [0.5, 500, 50],
    [0.1234, 123, 12],
    [1.2, 1000, 100],
    [-0.1, 0, 0],
  ])('fraction %s is slider value %s at %s%%', (fraction, value, percent) => {
    expect(progressValues(fraction)).toEqual({ value, percent });
  });

  it('labels the slider', () => {
    expect(progressLabel(42)).toBe('Book progress: 42% — drag to move through the book');
  });
});

describe('outlineEntries', () => {
  it('gives each entry its position as id and the chapter its label names', () => {
    const chapters = [{ heading: 'CHAPTER 1', pageStart: 2, pageEnd: 2, ord: 0, chunks: 1 }];
    expect(outlineEntries(flattenToc(toc), chapters).slice(0, 2)).toEqual([
      { id: '0', label: 'Part One', depth: 0 },
      { id: '1', label: 'Chapter 1', depth: 1, chapter: { title: 'CHAPTER 1', unitStart: 2, unitEnd: 2 } },
    ]);
  });
});
