import { describe, expect, it } from 'vitest';
import { makeCard } from '../../testSupport/cards';
import { anchorLabel, changedTexts, committedTexts, excerptImagePath, excerptOrder, excerptSections, inboxCards, selectionAfterDelete, tagCounts } from './cards';

const pdf = (page: number) => JSON.stringify({ kind: 'pdf', page, rects: [] });

describe('anchorLabel', () => {
  it.each([
    { name: 'PDF', anchor: pdf(12), want: 'p.12' },
    { name: 'EPUB with label', anchor: '{"kind":"epub","cfi":"epubcfi(/6/2)","label":"Intro","quote":{"exact":"q"}}', want: 'Intro' },
    { name: 'EPUB without label', anchor: '{"kind":"epub","cfi":"epubcfi(/6/2)","quote":{"exact":"q"}}', want: 'EPUB' },
    { name: 'no anchor', anchor: null, want: 'note' },
    { name: 'unreadable anchor', anchor: '{"kind":"pdf","page":"2"}', want: 'note' },
  ])('$name', ({ anchor, want }) => {
    expect(anchorLabel({ anchor })).toBe(want);
  });
});

describe('excerpt order and sections', () => {
  const cards = [
    makeCard({ id: 'late-note', createdAt: 1 }),
    makeCard({ id: 'p9', anchor: pdf(9), documentId: 'A', createdAt: 2 }),
    makeCard({ id: 'p2-second', anchor: pdf(2), documentId: 'B', createdAt: 5 }),
    makeCard({ id: 'p2-first', anchor: pdf(2), documentId: 'A', createdAt: 4 }),
    makeCard({ id: 'gone', anchor: pdf(1), documentId: 'X', createdAt: 3 }),
    makeCard({ id: 'epub', anchor: '{"kind":"epub","cfi":"c","quote":{"exact":"q"}}', documentId: 'B', createdAt: 0 }),
  ];

  it('orders by page, every other card late, ties by creation', () => {
    expect(excerptOrder(cards).map((c) => c.id)).toEqual(['gone', 'p2-first', 'p2-second', 'p9', 'epub', 'late-note']);
  });

  it('one source gives a flat list', () => {
    expect(excerptSections(cards, [{ id: 'A', title: 'Book A' }])).toBeNull();
  });

  it('sections: known sources in order, then unknown ones, then notes', () => {
    const sections = excerptSections(cards, [
      { id: 'B', title: 'Book B' },
      { id: 'A', title: 'Book A' },
      { id: 'C', title: 'Book C without cards' },
    ]);
    expect(sections!.map((s) => [s.title, s.cards.map((c) => c.id)])).toEqual([
      ['Book B', ['p2-second', 'epub']],
      ['Book A', ['p2-first', 'p9']],
      ['Source not on this shelf', ['gone']],
      ['Notes', ['late-note']],
    ]);
  });
});

describe('selectionAfterDelete', () => {
  const items = [{ id: 'a' }, { id: 'b' }, { id: 'c' }];
  it.each([
    { name: 'another item selected stays', removed: 'b', current: 'a', want: 'a' },
    { name: 'the successor takes the index', removed: 'b', current: 'b', want: 'c' },
    { name: 'the last removed: the new last', removed: 'c', current: 'c', want: 'b' },
    { name: 'nothing selected stays so', removed: 'a', current: null, want: null },
  ])('$name', ({ removed, current, want }) => {
    expect(selectionAfterDelete(items, removed, current)).toBe(want);
  });
  it('the only item removed: none', () => {
    expect(selectionAfterDelete([{ id: 'a' }], 'a', 'a')).toBeNull();
  });
});

describe('tags and inbox', () => {
  it('counts tags, highest first, then by name', () => {
    const rows = ['b', 'a', 'c', 'c', 'b'].map((name, i) => ({ cardId: `k${i}`, tagId: name, name }));
    expect(tagCounts(rows)).toEqual([
      { name: 'b', count: 2 },
      { name: 'c', count: 2 },
      { name: 'a', count: 1 },
    ]);
  });

  it('the inbox never lists groups', () => {
    const cards = [makeCard({ id: 'g', isGroup: true, inInbox: true }), makeCard({ id: 'x', inInbox: true }), makeCard({ id: 'y' })];
    expect(inboxCards(cards).map((c) => c.id)).toEqual(['x']);
  });
});

describe('card editor commits', () => {
  const committed = committedTexts({ displayTitle: null, noteMd: 'note' });
  it.each([
    { name: 'unchanged: nothing', typed: { displayTitle: '', noteMd: 'note' }, want: null },
    { name: 'title only, as typed', typed: { displayTitle: ' New ', noteMd: 'note' }, want: { displayTitle: ' New ' } },
    { name: 'both', typed: { displayTitle: 'T', noteMd: '' }, want: { displayTitle: 'T', noteMd: '' } },
  ])('$name', ({ typed, want }) => {
    expect(changedTexts(committed, typed)).toEqual(want);
  });
  it('clearing a title sends it empty', () => {
    expect(changedTexts(committedTexts({ displayTitle: 'Old', noteMd: null }), { displayTitle: '', noteMd: '' })).toEqual({ displayTitle: '' });
  });
});

describe('area image path', () => {
  it.each([
    { dir: '/data/images', name: 'a.png', want: '/data/images/a.png' },
    { dir: '/data/images/', name: 'a.png', want: '/data/images/a.png' },
    { dir: '/data/images', name: '../kestrovan.db', want: null },
    { dir: '/data/images', name: '..', want: null },
    { dir: '/data/images', name: null, want: null },
    { dir: null, name: 'a.png', want: null },
  ])('$dir + $name', ({ dir, name, want }) => {
    expect(excerptImagePath(dir, name)).toBe(want);
  });
});
