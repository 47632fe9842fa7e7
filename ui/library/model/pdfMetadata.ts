import type { DocumentMeta } from '../../shell/bridge/documents';
import type { Document } from '../../shell/bridge/types';
import { cleanDocumentTitle } from './cleanTitle';

export const COVER_WIDTH = 360;

/** The canvas for a cover: 360 pixels wide, the height in proportion and rounded up. */
export function coverCanvasSize(pageWidth: number, pageHeight: number) {
  const scale = COVER_WIDTH / pageWidth;
  return { width: COVER_WIDTH, height: Math.ceil((pageHeight * COVER_WIDTH) / pageWidth), scale };
}

const nonBlank = (value: unknown) => (typeof value === 'string' && value.trim() ? value.trim() : undefined);

/**
 * The update a PDF's own information gives, or null once the document has its page count: the
 * book's title and author are taken only on the first pass, so a title edited in the Library
 * survives a later import of the same file.
 */
export function pdfMetadataUpdate(
  doc: Pick<Document, 'id' | 'pageCount'>,
  info: Record<string, unknown>,
  pageCount: number,
): DocumentMeta | null {
  if (doc.pageCount) return null;
  const rawTitle = nonBlank(info.Title);
  const cleaned = rawTitle === undefined ? undefined : cleanDocumentTitle(rawTitle);
  const authors = nonBlank(info.Author) ?? cleaned?.authorCandidate;
  const meta: DocumentMeta = { id: doc.id };
  if (cleaned) meta.title = cleaned.title;
  if (authors !== undefined) meta.authors = authors;
  meta.pageCount = pageCount;
  return meta;
}
