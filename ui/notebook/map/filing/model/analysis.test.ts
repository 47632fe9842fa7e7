import { describe, expect, it } from 'vitest';
import type { Card, Chapter, SourceIndex } from '../../../../shell/bridge/types';
import { makeCard } from '../../../../testSupport/cards';
import {
  chapterBuckets,
  chapterForCard,
  chapterKey,
  chapterProblemMessage,
  existingChapterGroups,
  filingPlan,
  type FilingInput,
  missingChapterReason,
  planHasCandidates,
  planHasWork,
} from './analysis';

const chapter = (ord: number, heading: string, pageStart: number, pageEnd = pageStart + 9): Chapter => ({
  heading,
  pageStart,
  pageEnd,
  ord,
  chunks: 0,
});
const pdf = (page: number) => JSON.stringify({ kind: 'pdf', page, rects: [] });
const epub = (label?: string) => JSON.stringify({ kind: 'epub', cfi: 'epubcfi(/6/4!/2)', quote: { exact: 'q' }, ...(label ? { label } : {}) });

const bookChapters = [chapter(0, 'Opening', 5), chapter(1, 'The Middle Part', 20), chapter(2, 'Ending', 40)];
const epubChapters = [chapter(0, 'Letter One', 1, 1), chapter(1, 'Letter  Two', 2, 2)];

describe('chapterForCard', () => {
  const cases: { name: string; anchor: string | null; chapters: Chapter[]; want: number | null }[] = [
    { name: 'a page before the first chapter has none', anchor: pdf(4), chapters: bookChapters, want: null },
    { name: 'the first page of a chapter', anchor: pdf(5), chapters: bookChapters, want: 0 },
    { name: 'inside a chapter', anchor: pdf(33), chapters: bookChapters, want: 1 },
    { name: 'a page exactly at the next start', anchor: pdf(20), chapters: bookChapters, want: 1 },
    { name: 'past the last chapter stays in it', anchor: pdf(500), chapters: bookChapters, want: 2 },
    { name: 'a book without chapters', anchor: pdf(9), chapters: [], want: null },
    { name: 'an EPUB label matches after folding and lower-casing', anchor: epub('  letter two '), chapters: epubChapters, want: 1 },
    { name: 'an EPUB anchor without a label', anchor: epub(), chapters: epubChapters, want: null },
    { name: 'an EPUB label naming no chapter', anchor: epub('Postscript'), chapters: epubChapters, want: null },
    { name: 'no anchor', anchor: null, chapters: bookChapters, want: null },
    { name: 'an anchor that is not JSON', anchor: '{kind: pdf', chapters: bookChapters, want: null },
    { name: 'a PDF anchor without a page', anchor: JSON.stringify({ kind: 'pdf', rects: [] }), chapters: bookChapters, want: null },
  ];
  it.each(cases)('$name', ({ anchor, chapters, want }) => {
    expect(chapterForCard({ anchor }, chapters)?.ord ?? null).toBe(want);
  });
});

const chaptersOf = new Map<string, Chapter[]>([
  ['book', bookChapters],
  ['letters', epubChapters],
]);
const excerpt = (id: string, documentId: string, anchor: string, extra: Partial<Card> = {}) =>
  makeCard({ id, documentId, anchor, ...extra });
const group = (id: string, title: string | null, extra: Partial<Card> = {}) => makeCard({ id, displayTitle: title, isGroup: true, ...extra });

describe('existingChapterGroups', () => {
  const keyOf = (doc: string, ord: number) => chapterKey(doc, ord);
  const cases: { name: string; cards: Card[]; want: Record<string, string[]> }[] = [
    {
      name: 'book title, em dash and heading in any case and spacing',
      cards: [group('g', 'My  Book —   the middle PART'), excerpt('a', 'book', pdf(21), { parentCardId: 'g' })],
      want: { [keyOf('book', 1)]: ['g'] },
    },
    {
      name: 'the bare heading; members without a chapter do not count against it',
      cards: [
        group('g', 'Opening'),
        excerpt('a', 'book', pdf(6), { parentCardId: 'g' }),
        makeCard({ id: 'n', noteMd: 'note', parentCardId: 'g' }),
        excerpt('early', 'book', pdf(1), { parentCardId: 'g' }),
      ],
      want: { [keyOf('book', 0)]: ['g'] },
    },
    {
      name: 'deeper members decide too',
      cards: [group('g', 'Ending'), makeCard({ id: 'sub', parentCardId: 'g' }), excerpt('a', 'book', pdf(41), { parentCardId: 'sub' })],
      want: { [keyOf('book', 2)]: ['g'] },
    },
    {
      name: 'members spanning two chapters make no chapter group',
      cards: [group('g', 'Opening'), excerpt('a', 'book', pdf(6), { parentCardId: 'g' }), excerpt('b', 'book', pdf(22), { parentCardId: 'g' })],
      want: {},
    },
    {
      name: 'a title that does not name the chapter',
      cards: [group('g', 'Reading notes'), excerpt('a', 'book', pdf(6), { parentCardId: 'g' })],
      want: {},
    },
    {
      name: 'a heading merely at the end of a word is no match',
      cards: [group('g', 'Reopening'), excerpt('a', 'book', pdf(6), { parentCardId: 'g' })],
      want: {},
    },
    {
      name: 'an untitled group',
      cards: [group('g', null), excerpt('a', 'book', pdf(6), { parentCardId: 'g' })],
      want: {},
    },
    {
      name: 'a group below another card is not considered',
      cards: [makeCard({ id: 'top' }), group('g', 'Opening', { parentCardId: 'top' }), excerpt('a', 'book', pdf(6), { parentCardId: 'g' })],
      want: {},
    },
    {
      name: 'an ordinary card titled like a chapter is no group',
      cards: [makeCard({ id: 'g', displayTitle: 'Opening' }), excerpt('a', 'book', pdf(6), { parentCardId: 'g' })],
      want: {},
    },
    {
      name: 'the fuller group comes first, and with equal counts the older one',
      cards: [
        group('new', 'Opening', { createdAt: 30 }),
        group('old', 'Opening', { createdAt: 10 }),
        group('full', 'Opening', { createdAt: 20 }),
        excerpt('a', 'book', pdf(6), { parentCardId: 'new' }),
        excerpt('b', 'book', pdf(6), { parentCardId: 'old' }),
        excerpt('c', 'book', pdf(6), { parentCardId: 'full' }),
        excerpt('d', 'book', pdf(7), { parentCardId: 'full' }),
      ],
      want: { [keyOf('book', 0)]: ['full', 'old', 'new'] },
    },
    {
      name: 'an EPUB chapter group',
      cards: [group('g', 'Letters — Letter Two'), excerpt('a', 'letters', epub('Letter Two'), { parentCardId: 'g' })],
      want: { [keyOf('letters', 1)]: ['g'] },
    },
  ];
  it.each(cases)('$name', ({ cards, want }) => {
    const groups = existingChapterGroups(cards, chaptersOf);
    expect(Object.fromEntries([...groups].map(([k, list]) => [k, list.map((g) => g.group.id)]))).toEqual(want);
  });

  it('lists direct children and all members breadth-first, leaving a parent cycle out', () => {
    const cards = [
      group('g', 'Opening'),
      makeCard({ id: 'sub', parentCardId: 'g' }),
      excerpt('deep', 'book', pdf(8), { parentCardId: 'sub' }),
      excerpt('a', 'book', pdf(6), { parentCardId: 'g' }),
      // x and y form a parent cycle beside the tree; z and w hang below a member.
      makeCard({ id: 'x', parentCardId: 'y' }),
      makeCard({ id: 'y', parentCardId: 'x' }),
      makeCard({ id: 'z', parentCardId: 'deep' }),
      makeCard({ id: 'w', parentCardId: 'z' }),
    ];
    const [found] = existingChapterGroups(cards, chaptersOf).get(chapterKey('book', 0))!;
    expect(found!.rootIds).toEqual(['sub', 'a']);
    expect(found!.memberIds).toEqual(['sub', 'a', 'deep', 'z', 'w']);
  });

  it('keys are listed in the order their first group appears', () => {
    const cards = [
      group('end', 'Ending'),
      group('open', 'Opening'),
      excerpt('a', 'book', pdf(6), { parentCardId: 'open' }),
      excerpt('b', 'book', pdf(45), { parentCardId: 'end' }),
    ];
    expect([...existingChapterGroups(cards, chaptersOf).keys()]).toEqual([chapterKey('book', 2), chapterKey('book', 0)]);
  });
});

describe('chapterBuckets', () => {
  it('orders books by their first filed card, chapters by ord, cards by page and then age', () => {
    const cards = [
      excerpt('early', 'book', pdf(2)),
      excerpt('l2', 'letters', epub('Letter Two'), { createdAt: 5 }),
      excerpt('b-end', 'book', pdf(44)),
      excerpt('b-mid-late', 'book', pdf(25), { createdAt: 9 }),
      excerpt('l1', 'letters', epub('Letter One')),
      excerpt('b-mid-early', 'book', pdf(25), { createdAt: 3 }),
      excerpt('b-mid-first', 'book', pdf(21), { createdAt: 50 }),
      excerpt('nochapters', 'other', pdf(3)),
    ];
    const buckets = chapterBuckets(cards, chaptersOf);
    expect(buckets.map((b) => [b.documentId, b.heading, b.cards.map((c) => c.id)])).toEqual([
      ['letters', 'Letter One', ['l1']],
      ['letters', 'Letter  Two', ['l2']],
      ['book', 'The Middle Part', ['b-mid-first', 'b-mid-early', 'b-mid-late']],
      ['book', 'Ending', ['b-end']],
    ]);
  });

  it('puts cards without a page after every page, older first', () => {
    const chapters = new Map([['mixed', [chapter(0, 'Letter One', 1)]]]);
    const cards = [
      excerpt('e-late', 'mixed', epub('Letter One'), { createdAt: 20 }),
      excerpt('p9', 'mixed', pdf(9), { createdAt: 30 }),
      excerpt('e-early', 'mixed', epub('Letter One'), { createdAt: 10 }),
      excerpt('p2', 'mixed', pdf(2), { createdAt: 40 }),
    ];
    expect(chapterBuckets(cards, chapters)[0]!.cards.map((c) => c.id)).toEqual(['p2', 'p9', 'e-early', 'e-late']);
  });
});

describe('missing chapters', () => {
  const state = (fields: Partial<SourceIndex>): SourceIndex => ({
    documentId: 'd',
    title: 'T',
    contentIndexedAt: 100,
    chunks: 4,
    embedded: 0,
    models: [],
    ...fields,
  });
  const cases: { name: string; state: SourceIndex | null; chapters: Chapter[]; want: string | null }[] = [
    { name: 'chapters known', state: null, chapters: [chapter(0, 'A', 1)], want: null },
    { name: 'no index state', state: null, chapters: [], want: 'unread' },
    { name: 'never indexed', state: state({ contentIndexedAt: null, chunks: 0 }), chapters: [], want: 'unread' },
    { name: 'indexed without text', state: state({ chunks: 0 }), chapters: [], want: 'no-text' },
    { name: 'indexed text without headings', state: state({}), chapters: [], want: 'no-chapters' },
  ];
  it.each(cases)('$name', ({ state: s, chapters, want }) => {
    expect(missingChapterReason(s, chapters)).toBe(want);
  });

  it.each([
    ['unread', 'Deep Work — not read yet, so its chapters are unknown. Open it once and try again.'],
    ['no-text', 'Deep Work — no text could be extracted. A scan needs OCR before anything can read it.'],
    ['no-chapters', 'Deep Work — no chapters: the PDF carries no outline, or the book declares no headings.'],
  ] as const)('%s message', (reason, want) => {
    expect(chapterProblemMessage('Deep Work', reason)).toBe(want);
  });
});

describe('filingPlan', () => {
  const indexed = (documentId: string, title: string, chunks = 3): SourceIndex => ({
    documentId,
    title,
    contentIndexedAt: 1,
    chunks,
    embedded: 0,
    models: [],
  });
  const input = (cards: Card[], extra: Partial<FilingInput> = {}): FilingInput => ({
    allCards: cards,
    scopeCards: cards,
    chapters: new Map([
      ['book', bookChapters],
      ['scan', []],
      ['fresh', []],
    ]),
    indexStates: [indexed('book', 'book.pdf'), indexed('scan', 'scan.pdf', 0)],
    documentTitles: new Map([
      ['book', 'Deep Work'],
      ['scan', 'Scanned Notes'],
    ]),
    ...extra,
  });

  it('files loose excerpts, reuses the canonical group, merges duplicates and reports the rest', () => {
    const cards = [
      group('g-full', 'Deep Work — Opening', { createdAt: 1 }),
      excerpt('in-full-1', 'book', pdf(5), { parentCardId: 'g-full' }),
      excerpt('in-full-2', 'book', pdf(6), { parentCardId: 'g-full' }),
      group('g-dup', 'opening', { createdAt: 2 }),
      excerpt('in-dup', 'book', pdf(7), { parentCardId: 'g-dup' }),
      excerpt('loose-open', 'book', pdf(9)),
      excerpt('loose-end', 'book', pdf(41)),
      excerpt('loose-early', 'book', pdf(1)),
      excerpt('scanned', 'scan', pdf(3)),
      makeCard({ id: 'note', noteMd: 'a thought' }),
      excerpt('parent', 'book', pdf(30)),
      makeCard({ id: 'child', parentCardId: 'parent' }),
      group('empty-group', 'Ending'),
      excerpt('unread', 'fresh', pdf(2)),
    ];
    const plan = filingPlan(input(cards));
    expect(plan.buckets.map((b) => [b.heading, b.cards.map((c) => c.id), b.destination?.group.id ?? null, b.groupTitle])).toEqual([
      ['Opening', ['loose-open'], 'g-full', 'Deep Work — Opening'],
      ['Ending', ['loose-end'], null, 'Deep Work — Ending'],
    ]);
    expect(plan.duplicates.map((d) => [d.canonical.group.id, d.duplicate.group.id])).toEqual([['g-full', 'g-dup']]);
    expect(plan.cardCount).toBe(2);
    // loose-early (before the first chapter), scanned, note and unread; not the parent, child or group.
    expect(plan.unplaced).toBe(4);
    expect(plan.problems).toEqual([
      'Scanned Notes — no text could be extracted. A scan needs OCR before anything can read it.',
      'This book — not read yet, so its chapters are unknown. Open it once and try again.',
    ]);
    expect(planHasWork(plan)).toBe(true);
  });

  it('titles new groups with the bare heading when the cards come from one book', () => {
    const plan = filingPlan(input([excerpt('a', 'book', pdf(21))]));
    expect(plan.buckets.map((b) => b.groupTitle)).toEqual(['The Middle Part']);
  });

  it('names a book by its index state when the library does not list it', () => {
    const cards = [excerpt('a', 'book', pdf(21)), excerpt('b', 'scan', pdf(1))];
    const plan = filingPlan(input(cards, { documentTitles: new Map() }));
    expect(plan.buckets[0]!.groupTitle).toBe('book.pdf — The Middle Part');
    expect(plan.problems).toEqual(['scan.pdf — no text could be extracted. A scan needs OCR before anything can read it.']);
  });

  it('judges groups and children on all cards when the canvas shows a filtered list', () => {
    // The tag filter shows only the loose card: the existing group and the hidden child still count.
    const all = [
      group('g', 'Opening'),
      excerpt('member', 'book', pdf(5), { parentCardId: 'g' }),
      excerpt('loose', 'book', pdf(6)),
      excerpt('has-hidden-child', 'book', pdf(8)),
      makeCard({ id: 'hidden-child', parentCardId: 'has-hidden-child' }),
    ];
    const shown = all.filter((c) => c.id === 'loose' || c.id === 'has-hidden-child');
    const plan = filingPlan(input(all, { scopeCards: shown }));
    expect(plan.buckets.map((b) => [b.cards.map((c) => c.id), b.destination?.group.id])).toEqual([[['loose'], 'g']]);
    expect(plan.unplaced).toBe(0);
  });

  it.each([
    { name: 'only unplaced candidates', cards: [excerpt('a', 'scan', pdf(1))], candidates: true, work: false },
    { name: 'no candidates and no duplicates', cards: [group('g', 'Opening'), excerpt('a', 'book', pdf(5), { parentCardId: 'g' })], candidates: false, work: false },
    {
      name: 'duplicates only',
      cards: [
        group('g1', 'Opening'),
        group('g2', 'Opening'),
        excerpt('a', 'book', pdf(5), { parentCardId: 'g1' }),
        excerpt('b', 'book', pdf(5), { parentCardId: 'g2' }),
      ],
      candidates: true,
      work: true,
    },
  ])('$name', ({ cards, candidates, work }) => {
    const plan = filingPlan(input(cards));
    expect([planHasCandidates(plan), planHasWork(plan)]).toEqual([candidates, work]);
  });
});
