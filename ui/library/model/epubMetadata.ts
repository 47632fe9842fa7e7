import type { DocumentMeta } from '../../shell/bridge/documents';
import type { Document } from '../../shell/bridge/types';

type Text = string | Record<string, string>;
/** A contributor that has only a name is given as the name itself: a string or a language map. */
type Contributor = string | Record<string, string> | { name?: Text };

/** What the EPUB reader hands over once a book has loaded. */
export interface LoadedBook {
  metadata?: { title?: Text; author?: Contributor | Contributor[] };
  /** The reader's section count (the book's readable spine files), its page count. */
  sectionCount?: number;
  cover?: Uint8Array | null;
}

export interface EpubMetadataDeps {
  updateDocumentMeta: (meta: DocumentMeta) => Promise<unknown>;
  saveDocumentCover: (id: string, bytes: Uint8Array) => Promise<unknown>;
  refresh: () => Promise<unknown>;
}

function readText(value: Text | undefined): string | undefined {
  const text = typeof value === 'string' ? value : value ? Object.values(value)[0] : undefined;
  const trimmed = text?.trim();
  return trimmed ? trimmed : undefined;
}

function readAuthors(author: Contributor | Contributor[] | undefined): string | undefined {
  if (author === undefined) return undefined;
  const names = (Array.isArray(author) ? author : [author])
    .map((entry) => (typeof entry === 'object' && 'name' in entry ? readText(entry.name) : readText(entry as Text)))
    .filter((name): name is string => !!name);
  return names.length > 0 ? names.join(', ') : undefined;
}

const lacksAuthors = (doc: Document) => !doc.authors;
const lacksPageCount = (doc: Document) => !doc.pageCount;

/** True while the document still lacks something the book can give. */
export const needsEpubMetadata = (doc: Document) => doc.coverPath === null || lacksAuthors(doc) || lacksPageCount(doc);

/**
 * The update for a loaded book, or null when there is nothing to send. Only missing fields are
 * filled in; the book's title is taken only while authors and page count are both still unset
 * (the state right after import), so a title edited in the Library survives later opens.
 */
export function epubMetadataUpdate(doc: Document, book: LoadedBook): DocumentMeta | null {
  const fresh = doc.authors === null && doc.pageCount === null;
  const title = fresh ? readText(book.metadata?.title) : undefined;
  const authors = lacksAuthors(doc) ? readAuthors(book.metadata?.author) : undefined;
  const pageCount = lacksPageCount(doc) && book.sectionCount ? book.sectionCount : undefined;
  if (title === undefined && authors === undefined && pageCount === undefined) return null;
  const meta: DocumentMeta = { id: doc.id };
  if (title !== undefined) meta.title = title;
  if (authors !== undefined) meta.authors = authors;
  if (pageCount !== undefined) meta.pageCount = pageCount;
  return meta;
}

/** Run by the EPUB reader each time a book has loaded. */
export async function applyEpubMetadata(doc: Document, book: LoadedBook, deps: EpubMetadataDeps): Promise<void> {
  if (!needsEpubMetadata(doc)) return;
  try {
    const meta = epubMetadataUpdate(doc, book);
    if (meta) await deps.updateDocumentMeta(meta);
    if (doc.coverPath === null && book.cover) await deps.saveDocumentCover(doc.id, book.cover);
    await deps.refresh();
  } catch (error) {
    console.error('epub metadata extraction failed', error);
  }
}
