import type { DocumentMeta } from '../../shell/bridge/documents';
import type { Document, ImportOutcome } from '../../shell/bridge/types';
import type { BookReaders } from '../books/types';
import { cleanDocumentTitle } from './cleanTitle';
import { errorText } from '../../kit/model/errorText';
import { pdfMetadataUpdate } from './pdfMetadata';

export const IMPORTABLE = /\.(pdf|epub)$/i;

export interface PipelineDeps {
  importDocuments: (paths: string[]) => Promise<ImportOutcome[]>;
  /** The documents as last refreshed. */
  listDocuments: () => Promise<Document[]>;
  updateDocumentMeta: (meta: DocumentMeta) => Promise<unknown>;
  saveDocumentCover: (id: string, png: Uint8Array) => Promise<unknown>;
  books: BookReaders;
  refresh: () => Promise<unknown>;
  notifyError: (text: string) => void;
  notifyInfo: (text: string) => void;
  /** The pass has finished `done` of its `total` documents. */
  onProgress: (done: number, total: number) => void;
  /** One document's steps have ended; `failure` is the reason they stopped, null when all ran. */
  onDocumentDone: (id: string, failure: string | null) => Promise<unknown>;
  /** Resolves once the page's next frame has been painted. */
  afterPaint: () => Promise<void>;
  /** Resolves once the page has painted and has a moment with nothing else to do. */
  whenQuiet: () => Promise<void>;
}

/** What an import gave: its new documents, the running metadata pass, and the import's error if it failed. */
export interface ImportRun {
  documents: Document[];
  pass: Promise<void>;
  /** Set when the import command failed; documents imported before the failure still get the pass. */
  error?: unknown;
}

/** The update that gives a freshly imported document its cleaned file-name title, or null. */
export function fileNameTitleUpdate(doc: Pick<Document, 'id' | 'title' | 'authors'>): DocumentMeta | null {
  const { title, authorCandidate } = cleanDocumentTitle(doc.title);
  const useAuthor = authorCandidate !== undefined && !doc.authors?.trim();
  if (title === doc.title && !useAuthor) return null;
  const meta: DocumentMeta = { id: doc.id };
  if (title !== doc.title) meta.title = title;
  if (useAuthor) meta.authors = authorCandidate;
  return meta;
}

/**
 * A duplicate still gets the pass while it lacks a page count or a cover: documents imported before
 * a failed batch answer as duplicates on the retry and would otherwise keep their raw stem.
 */
export function needsMetadataPass(outcome: ImportOutcome): boolean {
  return !outcome.duplicate || outcome.document.pageCount === null || outcome.document.coverPath === null;
}

/**
 * Filters the paths, imports them, notes duplicates; starts the metadata pass and answers the new
 * documents with the pass. A failed import still refreshes the lists and passes over the documents
 * it stored before the failure.
 */
export async function runImportPipeline(paths: string[], deps: PipelineDeps): Promise<ImportRun> {
  const kept = paths.filter((p) => IMPORTABLE.test(p));
  if (kept.length === 0) {
    deps.notifyError('Only PDF and EPUB files are supported');
    return { documents: [], pass: Promise.resolve() };
  }
  const before = new Set((await deps.listDocuments()).map((d) => d.id));
  let outcomes: ImportOutcome[];
  try {
    outcomes = await deps.importDocuments(kept);
  } catch (error) {
    await deps.refresh();
    const stored = (await deps.listDocuments()).filter((d) => !before.has(d.id));
    return { documents: [], pass: runMetadataPass(stored, deps), error };
  }
  await deps.refresh();
  const fresh = outcomes.filter((o) => !o.duplicate).map((o) => o.document);
  const duplicates = outcomes.length - fresh.length;
  if (duplicates > 0) deps.notifyInfo(`${duplicates} already in the library`);
  const pass = runMetadataPass(
    outcomes.filter(needsMetadataPass).map((o) => o.document),
    deps,
  );
  return { documents: fresh, pass };
}

/**
 * A PDF's cover rendered from page 1, then its own title, author and page count; nothing for an EPUB.
 * The page count is written last, so a document that has one has had its whole pass: one cut off by
 * the window closing before its cover is taken up again at the next start. A cover that fails still
 * lets the page count be written (the document is not retried at every start), then fails the step.
 */
async function readPdfMetadata(doc: Document, deps: PipelineDeps): Promise<void> {
  if (doc.kind !== 'pdf') return;
  const pdf = await deps.books.openPdf(doc.filePath);
  try {
    let coverFailure: { error: unknown } | null = null;
    if (doc.coverPath === null) {
      try {
        const png = await pdf.renderCover();
        if (png) await deps.saveDocumentCover(doc.id, png);
      } catch (error) {
        coverFailure = { error };
      }
    }
    const meta = pdfMetadataUpdate(doc, pdf.info, pdf.pageCount);
    if (meta) await deps.updateDocumentMeta(meta);
    if (coverFailure) throw coverFailure.error;
  } finally {
    await pdf.close();
  }
}

async function passOne(doc: Document, deps: PipelineDeps): Promise<void> {
  // A document with a page count has had its pass; its title may since have been edited.
  const meta = doc.pageCount ? null : fileNameTitleUpdate(doc);
  if (meta) await deps.updateDocumentMeta(meta);
  await readPdfMetadata(doc, deps);
}

/**
 * The documents some pass of this page's life has queued and not yet finished. A pass outlives
 * the screen that started it, so the Library shown again must not queue them a second time.
 */
const queued = new Set<string>();

/**
 * PDFs whose pass never finished (no page count recorded), say because the application was
 * closed during an import, and that no running pass holds. EPUBs are read on first opening.
 */
export function unfinishedPdfs(documents: Document[]): Document[] {
  return documents.filter((d) => d.kind === 'pdf' && !d.pageCount && !queued.has(d.id));
}

/**
 * One document after the other; a failure ends that document's steps only. The first book waits
 * until the list that started the pass has painted and the page is quiet, each other book for a
 * painted frame: the page paints and takes input between two books and after the last.
 */
export async function runMetadataPass(documents: Document[], deps: PipelineDeps): Promise<void> {
  const mine = documents.filter((d) => !queued.has(d.id));
  if (mine.length === 0) return;
  mine.forEach((d) => queued.add(d.id));
  try {
    deps.onProgress(0, mine.length);
    for (const [index, doc] of mine.entries()) {
      // The first book loads the PDF reader, one long task: the screen that started the pass
      // paints and settles first.
      await (index === 0 ? deps.whenQuiet() : deps.afterPaint());
      let failure: string | null = null;
      try {
        await passOne(doc, deps);
      } catch (error) {
        console.error('metadata extraction failed', doc.id, error);
        failure = errorText(error);
      }
      queued.delete(doc.id);
      await deps.onDocumentDone(doc.id, failure).catch(() => undefined);
      deps.onProgress(index + 1, mine.length);
    }
    // The last book's card paints before the lists are asked for again.
    await deps.afterPaint();
  } finally {
    mine.forEach((d) => queued.delete(d.id));
  }
  await deps.refresh().catch(() => undefined);
}
