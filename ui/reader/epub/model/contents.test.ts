import { describe, expect, it } from 'vitest';
import { activeEntry, chapterOfEntry, flattenToc, outlineEntries, progressLabel, progressValues } from './contents';

const toc = [
  { label: ' Part One ', href: 'p1.xhtml', subitems: [{ label: 'Chapter 1', href: 'c1.xhtml' }, { label: 'Chapter  2', href: 'c2.xhtml#s' }] },
  { label: 'Notes', href: 'n.xhtml', subitems: null },
];

describe('contents', () => {
  it('flattens depth first with positions, depths and the section each link leads to', () => {
    const sections: Record<string, number> = { 'p1.xhtml': 0, 'c1.xhtml': 1, 'c2.xhtml#s': 2 };
    expect(flattenToc(toc, (href) => sections[href] ?? null)).toEqual([
      { id: 0, label: 'Part One', href: 'p1.xhtml', depth: 0, section: 0 },
      { id: 1, label: 'Chapter 1', href: 'c1.xhtml', depth: 1, section: 1 },
      { id: 2, label: 'Chapter  2', href: 'c2.xhtml#s', depth: 1, section: 2 },
      { id: 3, label: 'Notes', href: 'n.xhtml', depth: 0, section: null },
    ]);
    expect(flattenToc(undefined)).toEqual([]);
  });

  // Sections: 0 the part page, 1 chapter 1 with its two scenes, 2 chapter 2; 3 has no entry. The last
  // entry's link is broken: it leads to no section.
  const flat = flattenToc(
    [
      { label: 'Part One', href: 'p1.xhtml' },
      { label: 'Chapter 1', href: 'c1.xhtml', subitems: [{ label: 'Scene 2', href: 'c1.xhtml#two' }] },
      { label: 'Chapter 2', href: 'c2.xhtml' },
      { label: 'Notes', href: 'missing/n.xhtml' },
    ],
    (href) => ({ 'p1.xhtml': 0, 'c1.xhtml': 1, 'c1.xhtml#two': 1, 'c2.xhtml': 2 })[href] ?? null,
  );
  it.each([
    { name: "the renderer's entry, by href, when it is in the section shown", current: { label: 'x', href: 'c1.xhtml#two' }, section: 1, want: 2 },
    { name: "the renderer's entry by label when its href differs", current: { label: 'Scene 2', href: 'other.xhtml' }, section: 1, want: 2 },
    { name: "the section's first entry when the renderer's is elsewhere", current: { label: 'Part One', href: 'p1.xhtml' }, section: 1, want: 1 },
    { name: "the section's first entry without a renderer's entry", current: null, section: 2, want: 3 },
    { name: 'none for a section without an entry, never the first entry', current: { label: 'Part One', href: 'p1.xhtml' }, section: 3, want: null },
  ])('finds the active entry: $name', ({ current, section, want }) => {
    expect(activeEntry(flat, current, section)?.id ?? null).toBe(want);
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
