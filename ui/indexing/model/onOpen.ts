import type { ChapterInput, PageText } from '../../shell/bridge/types';
import { chapterInputs, type PdfOutlineSource, readPdfOutline, selectChapterOutline } from './outline';
import { type PageTextOf, pdfPageTexts } from './pageList';

/** What the reader triggers send to the core; failures are only logged through `warn`. */
export interface OnOpenDeps {
  isDocumentIndexed: (documentId: string) => Promise<boolean>;
  indexDocumentContent: (documentId: string, pages: PageText[]) => Promise<unknown>;
  declareChapters: (documentId: string, chapters: ChapterInput[], unitCount: number) => Promise<unknown>;
  warn: (message: string, error: unknown) => void;
}

export interface OpenPdf {
  documentId: string;
  pdf: PdfOutlineSource;
  /** Page text through the reader's shared cache. */
  textOf: PageTextOf;
  /** False once the reader closed or switched documents: nothing more is sent. */
  isCurrent: () => boolean;
}

/** Declares the PDF's chapters from its outline, at every opening. */
export async function declarePdfChapters(open: OpenPdf, deps: OnOpenDeps): Promise<void> {
  try {
    const entries = await readPdfOutline(open.pdf);
    if (!open.isCurrent()) return;
    const chapters = selectChapterOutline(entries, open.pdf.numPages);
    await deps.declareChapters(open.documentId, chapterInputs(chapters), open.pdf.numPages);
  } catch (error) {
    deps.warn('Could not record chapters', error);
  }
}

/** Sends the PDF's page texts unless the core has them already. */
export async function indexPdfIfNeeded(open: OpenPdf, deps: OnOpenDeps): Promise<void> {
  try {
    if (await deps.isDocumentIndexed(open.documentId)) return;
    const entries = await readPdfOutline(open.pdf);
    const pages = await pdfPageTexts(open.pdf, open.textOf, entries, () => !open.isCurrent());
    if (!pages || !open.isCurrent()) return;
    await deps.indexDocumentContent(open.documentId, pages);
  } catch (error) {
    deps.warn('content indexing failed', error);
  }
}

/**
 * Sends an EPUB's section texts unless the core has them already. A book without any text sends
 * nothing, so it stays unindexed and is read again at its next opening.
 */
export async function indexEpubIfNeeded(
  documentId: string,
  extractPages: () => Promise<PageText[]> | PageText[],
  deps: OnOpenDeps,
  isCurrent: () => boolean = () => true,
): Promise<void> {
  try {
    if (await deps.isDocumentIndexed(documentId)) return;
    const pages = await extractPages();
    if (pages.length === 0 || !isCurrent()) return;
    await deps.indexDocumentContent(documentId, pages);
  } catch (error) {
    deps.warn('content indexing failed', error);
  }
}
