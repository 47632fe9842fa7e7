import { describe, expect, it } from 'vitest';
import { type OutlineEntry, type PdfOutlineItem, type PdfOutlineSource, readPdfOutline, selectChapterOutline } from './outline';

const e = (page: number, depth = 0, label = `p${page}d${depth}`): OutlineEntry => ({ label, page, depth });
const pages = (entries: OutlineEntry[]) => entries.map((x) => `${x.page}/${x.depth}`);

describe('selectChapterOutline', () => {
  it.each([
    { name: 'empty outline', entries: [], pageCount: 100, want: [] },
    { name: 'top level within 40 pages', entries: [e(1), e(30), e(70), e(110)], pageCount: 300, want: ['1/0', '30/0', '70/0', '110/0'] },
    {
      name: 'a 60-page top-level gap tries the next level',
      entries: [e(1), e(20, 1), e(50, 1), e(61), e(80, 1)],
      pageCount: 300,
      want: ['1/0', '20/1', '50/1', '61/0', '80/1'],
    },
    { name: 'the last chapter never counts', entries: [e(1), e(20)], pageCount: 300, want: ['1/0', '20/0'] },
    { name: 'a 1,000-page book accepts 100-page chapters', entries: [e(1), e(101), e(201)], pageCount: 1000, want: ['1/0', '101/0', '201/0'] },
    { name: 'but not 101-page ones (falls back to the deepest level)', entries: [e(1), e(102), e(150, 1)], pageCount: 1000, want: ['1/0', '102/0', '150/1'] },
    { name: 'a tenth of 405 pages rounds half up to 41', entries: [e(1), e(42), e(50, 1)], pageCount: 405, want: ['1/0', '42/0'] },
    { name: 'a single top-level entry and no deeper levels', entries: [e(5)], pageCount: 300, want: ['5/0'] },
    {
      name: 'a part followed closely by its first chapter is dropped at every level that has the child',
      entries: [e(1), e(10), e(11, 1), e(30, 1), e(50)],
      pageCount: 300,
      // depth 0 is [1, 10, 50]: the gap 10 -> 50 is 40, accepted before the child is in play
      want: ['1/0', '10/0', '50/0'],
    },
    {
      name: 'close first child with a long top level',
      entries: [e(1), e(10), e(11, 1), e(45, 1), e(80, 1), e(120)],
      pageCount: 300,
      want: ['1/0', '11/1', '45/1', '80/1', '120/0'],
    },
    {
      name: 'a child three pages later keeps its parent',
      entries: [e(1), e(10), e(13, 1), e(45, 1), e(80, 1), e(120)],
      pageCount: 300,
      want: ['1/0', '10/0', '13/1', '45/1', '80/1', '120/0'],
    },
    {
      name: 'only the immediately following entry counts as the close child',
      entries: [e(1, 1), e(2, 2), e(100, 1)],
      pageCount: 300,
      // no depth-0 entries; depth 1 = [1, 100] spans 99 > 40; depth 2 = the whole list without the parent of 2
      want: ['2/2', '100/1'],
    },
  ])('$name', ({ entries, pageCount, want }) => {
    expect(pages(selectChapterOutline(entries, pageCount))).toEqual(want);
  });

  it('takes an outline of several hundred thousand entries', () => {
    // One entry per page, depths 0 to 2 in turn: the top level has a chapter every three pages.
    const entries = Array.from({ length: 300_000 }, (_, i) => e(i + 1, i % 3));
    const chapters = selectChapterOutline(entries, 300_000);
    expect(chapters).toHaveLength(100_000);
    expect(pages(chapters.slice(0, 2))).toEqual(['1/0', '4/0']);
  });
});

const ref = (n: number) => ({ num: n, gen: 0 });
const item = (title: string, dest: PdfOutlineItem['dest'], items: PdfOutlineItem[] = []): PdfOutlineItem => ({ title, dest, items });

function fakePdf(outline: PdfOutlineItem[] | null, named: Record<string, unknown[]> = {}): PdfOutlineSource {
  return {
    numPages: 50,
    getOutline: async () => outline,
    getDestination: async (id) => named[id] ?? null,
    getPageIndex: async (r) => {
      const num = (r as { num?: unknown }).num;
      if (typeof num !== 'number') throw new Error('not a reference');
      return num;
    },
  };
}

describe('readPdfOutline', () => {
  it('walks depth first, resolves named destinations and skips only the items that fail', async () => {
    const pdf = fakePdf(
      [
        item('One', [ref(0), { name: 'XYZ' }], [item('One.a', 'named-3'), item('One.b', 'missing', [item('One.b.i', [ref(5)])])]),
        item('Broken', [42], [item('Under broken', [ref(9)])]),
        item('Two', [ref(19)]),
      ],
      { 'named-3': [ref(3)] },
    );
    expect(await readPdfOutline(pdf)).toEqual([
      { label: 'One', page: 1, depth: 0 },
      { label: 'One.a', page: 4, depth: 1 },
      { label: 'One.b.i', page: 6, depth: 2 },
      { label: 'Under broken', page: 10, depth: 1 },
      { label: 'Two', page: 20, depth: 0 },
    ]);
  });

  it('gives an empty list for a PDF without outline', async () => {
    expect(await readPdfOutline(fakePdf(null))).toEqual([]);
  });
});
