import type { Document } from '../shell/bridge/types';

/** A library record with plain defaults; tests override what they look at. */
export function documentRecord(over: Partial<Document> = {}): Document {
  const id = over.id ?? 'd1';
  return {
    id,
    kind: 'pdf',
    title: `Book ${id}`,
    authors: null,
    fileHash: `hash-${id}`,
    fileName: `${id}.pdf`,
    pageCount: 10,
    addedAt: 0,
    lastOpenedAt: null,
    readingPosition: null,
    contentIndexedAt: null,
    cardCount: 0,
    filePath: `/data/documents/${id}.pdf`,
    coverPath: null,
    ...over,
  };
}
