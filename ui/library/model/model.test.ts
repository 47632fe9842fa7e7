// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Document, Notebook } from '../../shell/bridge/types';
import { cleanDocumentTitle } from './cleanTitle';
import { documentSizeLabel, filterAndSortDocuments, readingProgress, sortNotebooks } from './documents';
import { DOCUMENT_SORTS, LIBRARY_SORT_KEY, readChoice } from './preferences';

const doc = (over: Partial<Document>): Document => ({
  id: 'd',
  kind: 'pdf',
  title: 'T',
  authors: null,
  fileHash: 'h',
  fileName: 'f.pdf',
  pageCount: null,
  addedAt: 0,
  lastOpenedAt: null,
  readingPosition: null,
  contentIndexedAt: null,
  cardCount: 0,
  filePath: '/f.pdf',
  coverPath: null,
  ...over,
});

const nb = (over: Partial<Notebook>): Notebook => ({
  id: 'n',
  title: 'N',
  createdAt: 0,
  modifiedAt: 0,
  cardCount: 0,
  dueCount: 0,
  documentCount: 0,
  coverPaths: [],
  autoDocumentId: null,
  ...over,
});

describe('cleanDocumentTitle', () => {
  it.each([
    ['Deep Work [example.com]', { title: 'Deep Work' }],
    ['Deep Work - (site.org, books.net) ', { title: 'Deep Work' }],
    ['Deep  Work (Ada Marsh)', { title: 'Deep Work', authorCandidate: 'Ada Marsh' }],
    ['Deep Work (2nd Edition Text)', { title: 'Deep Work (2nd Edition Text)' }],
    ['Deep Work (Ed Smith ed)', { title: 'Deep Work (Ed Smith ed)' }],
    ['Deep Work (vol one)', { title: 'Deep Work (vol one)' }],
    ['Go (Rob Pike)', { title: 'Go (Rob Pike)' }],
    ['Thinking, Fast and Slow (unfinished', { title: 'Thinking, Fast and Slow' }],
    ['ab (cut', { title: 'ab (cut' }],
    ['   ', { title: '   ' }],
    ['[site.com]', { title: '[site.com]' }],
  ])('%s', (input, expected) => {
    expect(cleanDocumentTitle(input)).toEqual(expected);
  });
});

describe('readingProgress and documentSizeLabel', () => {
  it.each([
    [null, 10, null],
    ['not json', 10, null],
    ['{"kind":"epub","fraction":0.25}', null, 0.25],
    ['{"kind":"epub","fraction":7}', null, 1],
    ['{"kind":"epub"}', null, null],
    ['{"page":6}', 10, 0.5],
    ['{"page":5,"offset":0.5}', 10, 0.45],
    ['{"page":6}', 0, null],
    ['{"page":6}', null, null],
  ])('%s with %s pages', (position, pageCount, expected) => {
    const value = readingProgress({ readingPosition: position, pageCount });
    if (expected === null) expect(value).toBeNull();
    else expect(value).toBeCloseTo(expected);
  });

  it.each([
    ['pdf', null, undefined],
    ['epub', 0, 'EPUB'],
    ['pdf', 12, '12 p.'],
    ['epub', 1, '1 ch.'],
    ['epub', 9, '9 chs.'],
  ] as const)('%s %s', (kind, pageCount, expected) => {
    expect(documentSizeLabel({ kind, pageCount })).toBe(expected);
  });
});

describe('sorting', () => {
  const finished = doc({ id: 'finished', title: 'b', pageCount: 2, readingPosition: '{"page":3}', addedAt: 1 });
  const never = doc({ id: 'never', title: 'a', addedAt: 3 });
  const half = doc({ id: 'half', title: 'C', authors: 'Zed', pageCount: 4, readingPosition: '{"page":3}', lastOpenedAt: 5, addedAt: 2 });
  const list = [never, finished, half];
  const ids = (items: { id: string }[]) => items.map((i) => i.id);

  it.each([
    ['progress', ['half', 'finished', 'never']],
    ['title', ['never', 'finished', 'half']],
    ['added', ['never', 'half', 'finished']],
    ['recent', ['half', 'never', 'finished']],
    ['bogus', ['half', 'never', 'finished']],
  ])('documents by %s', (sort, expected) => {
    expect(ids(filterAndSortDocuments(list, '', sort))).toEqual(expected);
  });

  it('filters documents by title or author, trimmed and ignoring case', () => {
    expect(ids(filterAndSortDocuments(list, '  zE ', 'title'))).toEqual(['half']);
    expect(ids(filterAndSortDocuments(list, 'B', 'title'))).toEqual(['finished']);
  });

  it.each([
    ['due', ['y', 'x', 'z']],
    ['cards', ['z', 'x', 'y']],
    ['title', ['x', 'y', 'z']],
    ['recent', ['y', 'x', 'z']],
  ])('notebooks by %s', (sort, expected) => {
    const notebooks = [
      nb({ id: 'x', title: 'Alpha', dueCount: 2, modifiedAt: 1, cardCount: 3 }),
      nb({ id: 'y', title: 'Beta', dueCount: 2, modifiedAt: 2, cardCount: 1 }),
      nb({ id: 'z', title: 'gamma', dueCount: 0, modifiedAt: 0, cardCount: 9 }),
    ];
    expect(ids(sortNotebooks(notebooks, '', sort))).toEqual(expected);
  });
});

describe('title order whatever the system locale', () => {
  // The engine's default locale comes from the system's: a C locale gives the POSIX variant
  // (every capital before every small letter), a Swedish one its own letters after z.
  const nativeCollator = Intl.Collator;
  const nativeLocaleCompare = String.prototype.localeCompare;
  const withDefaultLocale = (locale: string) => {
    const Collator = function (locales?: string | string[], options?: Intl.CollatorOptions) {
      return new nativeCollator(locales ?? locale, options);
    };
    Object.defineProperty(Intl, 'Collator', { value: Collator, configurable: true, writable: true });
    String.prototype.localeCompare = function (this: string, that: string, locales?: string | string[], options?: Intl.CollatorOptions) {
      return nativeLocaleCompare.call(this, that, locales ?? locale, options);
    };
  };
  afterEach(() => {
    Object.defineProperty(Intl, 'Collator', { value: nativeCollator, configurable: true, writable: true });
    String.prototype.localeCompare = nativeLocaleCompare;
    vi.resetModules();
  });

  const titles = ['Zebra', 'apple', 'Chapter 10', 'Éclair', 'chapter 9', 'Banana', 'edge', 'Eclair'];
  // Case and accents do not count (ties keep the input order); numbers compare by value.
  const expected = ['apple', 'Banana', 'chapter 9', 'Chapter 10', 'Éclair', 'Eclair', 'edge', 'Zebra'];

  it.each(['en-US-u-va-posix', 'en-US', 'sv-SE', 'de-DE'])('is the same for documents and notebooks under %s', async (locale) => {
    withDefaultLocale(locale);
    vi.resetModules();
    const model = await import('./documents');
    const docs = titles.map((title, i) => doc({ id: `d${i}`, title }));
    const notebooks = titles.map((title, i) => nb({ id: `n${i}`, title }));
    expect(model.filterAndSortDocuments(docs, '', 'title').map((d) => d.title)).toEqual(expected);
    expect(model.sortNotebooks(notebooks, '', 'title').map((n) => n.title)).toEqual(expected);
    // Equal card counts fall back to the same title order.
    expect(model.sortNotebooks(notebooks, '', 'cards').map((n) => n.title)).toEqual(expected);
  });
});

describe('preferences', () => {
  afterEach(() => localStorage.clear());
  it('reads a stored choice and falls back for an unknown one', () => {
    const values = DOCUMENT_SORTS.map((s) => s.value);
    expect(readChoice(LIBRARY_SORT_KEY, values, 'recent')).toBe('recent');
    localStorage.setItem(LIBRARY_SORT_KEY, 'title');
    expect(readChoice(LIBRARY_SORT_KEY, values, 'recent')).toBe('title');
    localStorage.setItem(LIBRARY_SORT_KEY, 'nonsense');
    expect(readChoice(LIBRARY_SORT_KEY, values, 'recent')).toBe('recent');
  });
});
