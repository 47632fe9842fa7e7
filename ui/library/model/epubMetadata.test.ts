import { describe, expect, it, vi } from 'vitest';
import type { Document } from '../../shell/bridge/types';
import { applyEpubMetadata, epubMetadataUpdate, type LoadedBook } from './epubMetadata';

const epub = (over: Partial<Document> = {}): Document => ({
  id: 'e',
  kind: 'epub',
  title: 'the_fixture_book',
  authors: null,
  fileHash: 'h',
  fileName: 'the_fixture_book.epub',
  pageCount: null,
  addedAt: 0,
  lastOpenedAt: null,
  readingPosition: null,
  contentIndexedAt: null,
  cardCount: 0,
  filePath: '/d/e.epub',
  coverPath: null,
  ...over,
});

const book: LoadedBook = {
  metadata: { title: { en: '  The Fixture Book ' }, author: [{ name: 'Ann Example' }, '', 'Bo Writer', { name: {} }] },
  sectionCount: 3,
  cover: new Uint8Array([1, 2]),
};

describe('epubMetadataUpdate', () => {
  it.each([
    ['right after import: everything', epub(), { id: 'e', title: 'The Fixture Book', authors: 'Ann Example, Bo Writer', pageCount: 3 }],
    ['an edited title survives the next open', epub({ title: 'My Title', pageCount: 3 }), { id: 'e', authors: 'Ann Example, Bo Writer' }],
    ['nothing missing but the cover', epub({ title: 'Mine', authors: 'Me', pageCount: 3 }), null],
  ])('%s', (_name, doc, expected) => {
    expect(epubMetadataUpdate(doc, book)).toEqual(expected);
  });

  it.each<[string, NonNullable<NonNullable<LoadedBook['metadata']>['author']>, string]>([
    ['a name given in one language', { en: 'Ann Example' }, 'Ann Example'],
    ['a name in two scripts: the first', [{ ja: '村上 春樹', en: 'Haruki Murakami' }, 'Bo Writer'], '村上 春樹, Bo Writer'],
    ['a contributor with a role and a language map', { name: { de: ' Clara Autorin ' } }, 'Clara Autorin'],
  ])('authors: %s', (_name, author, authors) => {
    expect(epubMetadataUpdate(epub(), { metadata: { author } })).toEqual({ id: 'e', authors });
  });

  it('a book without metadata gives only what it knows', () => {
    expect(epubMetadataUpdate(epub(), { metadata: { title: '  ', author: [] } })).toBeNull();
  });
});

describe('applyEpubMetadata', () => {
  const deps = () => ({
    updateDocumentMeta: vi.fn(async () => null),
    saveDocumentCover: vi.fn(async () => null),
    refresh: vi.fn(async () => undefined),
  });

  it('saves the cover bytes as they are and refreshes', async () => {
    const d = deps();
    await applyEpubMetadata(epub({ authors: 'Me', pageCount: 2 }), book, d);
    expect(d.updateDocumentMeta).not.toHaveBeenCalled();
    expect(d.saveDocumentCover).toHaveBeenCalledWith('e', book.cover);
    expect(d.refresh).toHaveBeenCalledOnce();
  });

  it('does nothing for a complete document, and only logs a failure', async () => {
    const d = deps();
    await applyEpubMetadata(epub({ authors: 'Me', pageCount: 2, coverPath: '/c.png' }), book, d);
    expect(d.refresh).not.toHaveBeenCalled();
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    d.updateDocumentMeta.mockRejectedValueOnce(new Error('boom'));
    await applyEpubMetadata(epub(), book, d);
    expect(log).toHaveBeenCalledWith('epub metadata extraction failed', expect.any(Error));
    expect(d.saveDocumentCover).not.toHaveBeenCalled();
    log.mockRestore();
  });
});
