import type { Document as LibraryDocument, PageText } from '../../shell/bridge/types';
import { type PdfOutlineSource, readPdfOutline } from './outline';
import { sectionPage } from '../../books/sectionText';
import { type PageTextOf, pdfPageTexts } from './pageList';

/** A PDF opened for extraction; `close` destroys its loading task and must be called in every case. */
export interface OpenedPdf {
  pdf: PdfOutlineSource;
  /** Page text through a cache of this opening. */
  textOf: PageTextOf;
  close: () => Promise<void>;
  /**
   * Settles with the error of a read of the file that fails after the opening (a range of a large
   * PDF): the engine itself would wait for those bytes for ever.
   */
  failed?: Promise<Error>;
}

/** A book section; one that offers no document is skipped. */
export interface EpubSection {
  createDocument?: () => Promise<Document>;
}

/** An EPUB opened for extraction, its sections in spine order; `destroy` must be called in every case. */
export interface OpenedEpub {
  sections: readonly EpubSection[];
  destroy: () => void;
}

/** What background extraction needs from the readers and the core. */
export interface BackgroundDeps {
  openPdf: (filePath: string) => Promise<OpenedPdf>;
  openEpub: (file: Blob, fileName: string) => Promise<OpenedEpub>;
  fetchFile: (filePath: string) => Promise<Response>;
  indexDocumentContent: (documentId: string, pages: PageText[]) => Promise<unknown>;
}

/** The work's result, or the error of a failed read of the file if that comes first. */
function unlessReadFails<T>(work: Promise<T>, failed: Promise<Error> | undefined): Promise<T> {
  if (!failed) return work;
  const failure = failed.then((error): never => {
    throw error;
  });
  return Promise.race([work, failure]);
}

async function pdfPages(doc: LibraryDocument, signal: AbortSignal, deps: BackgroundDeps): Promise<PageText[]> {
  const opened = await deps.openPdf(doc.filePath);
  try {
    signal.throwIfAborted();
    const read = async () => {
      const entries = await readPdfOutline(opened.pdf);
      return pdfPageTexts(opened.pdf, opened.textOf, entries, () => signal.aborted);
    };
    const pages = await unlessReadFails(read(), opened.failed);
    signal.throwIfAborted();
    return pages ?? [];
  } finally {
    await opened.close();
  }
}

async function epubPages(doc: LibraryDocument, signal: AbortSignal, deps: BackgroundDeps): Promise<PageText[]> {
  const response = await deps.fetchFile(doc.filePath);
  if (!response.ok) throw new Error(`Could not read ${doc.title}`);
  const book = await deps.openEpub(await response.blob(), doc.fileName);
  try {
    const pages: PageText[] = [];
    for (const [i, section] of book.sections.entries()) {
      signal.throwIfAborted();
      if (!section.createDocument) continue;
      const page = sectionPage(await section.createDocument(), i);
      if (page) pages.push(page);
    }
    return pages;
  } finally {
    book.destroy();
  }
}

/** Extracts one source without showing it and sends its text, even an empty list. */
export async function indexSourceInBackground(doc: LibraryDocument, signal: AbortSignal, deps: BackgroundDeps): Promise<void> {
  signal.throwIfAborted();
  const pages = doc.kind === 'pdf' ? await pdfPages(doc, signal, deps) : await epubPages(doc, signal, deps);
  signal.throwIfAborted();
  await deps.indexDocumentContent(doc.id, pages);
}

export interface BulkProgress {
  complete: number;
  total: number;
  current: string;
}

export interface BulkRun {
  indexOne: (doc: LibraryDocument, signal: AbortSignal) => Promise<void>;
  onProgress: (progress: BulkProgress) => void;
  warn: (message: string) => void;
}

/** The documents a bulk run takes, in list order. */
export function unindexedDocuments(documents: readonly LibraryDocument[]): LibraryDocument[] {
  return documents.filter((d) => d.contentIndexedAt === null);
}

/**
 * Indexes every unindexed document one after another; a failed source is counted and the run goes
 * on. Resolves with the number of failures, or null once aborted.
 */
export async function indexUnindexed(
  documents: readonly LibraryDocument[],
  signal: AbortSignal,
  run: BulkRun,
): Promise<number | null> {
  const todo = unindexedDocuments(documents);
  const total = todo.length;
  let failures = 0;
  run.onProgress({ complete: 0, total, current: todo[0]?.title ?? '' });
  for (const [i, doc] of todo.entries()) {
    if (signal.aborted) return null;
    run.onProgress({ complete: i, total, current: doc.title });
    try {
      await run.indexOne(doc, signal);
    } catch {
      if (signal.aborted) return null;
      failures++;
      run.warn(`Could not index ${doc.title}`);
    }
    run.onProgress({ complete: i + 1, total, current: doc.title });
  }
  return signal.aborted ? null : failures;
}

/** The closing notice of a bulk run. */
export function bulkRunNotice(failures: number): { kind: 'warning' | 'success'; text: string } {
  if (failures === 0) return { kind: 'success', text: 'All sources are searchable' };
  return { kind: 'warning', text: `Indexed with ${failures} source failure${failures === 1 ? '' : 's'}` };
}
