import type { PDFDocumentProxy } from 'pdfjs-dist';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { keepPdfOutline, type OutlineEntry, readPdfOutline } from '../../indexing/model/outline';
import { usePdfIndexOnOpen } from '../../indexing/useIndexOnOpen';
import { errorText } from '../../kit/model/errorText';
import type { Document } from '../../shell/bridge/types';
import { documentPageTexts } from '../../shell/bridge/reading';
import {
  openPdf,
  type PageTextCache,
  pdfPageText,
  rejectOnFailure,
  type StoredPageTexts,
  storedPageTexts,
} from '../../books/openPdf';
import { safeStorage } from '../model/preferences';
import { readKeptOutline, writeKeptOutline } from './keptOutlines';

export type OpenState =
  | { kind: 'opening' }
  | { kind: 'open'; pdf: PDFDocumentProxy; failed: Promise<Error> }
  | { kind: 'failed'; error: string };

/**
 * Opens the document's file; the loading task is destroyed when the pane closes or the file changes,
 * and a late result is dropped. Also reads the outline for the contents, and hands the loaded book to
 * the indexing trigger (chapters at every opening, page texts unless indexed), sharing the page-text
 * cache. Page texts come from the core's page index where it holds them (a book indexed before),
 * fetched once per opening while the file opens, and from the engine otherwise. A read of the file that fails later gives the document up: the pane shows its error and
 * page texts still asked for fail instead of waiting.
 */
export function usePdfDocument(document: Pick<Document, 'id' | 'filePath'>) {
  const [state, setState] = useState<OpenState>({ kind: 'opening' });
  const [outline, setOutline] = useState<readonly OutlineEntry[]>([]);
  const cache = useRef<PageTextCache>(new Map());
  const stored = useRef<StoredPageTexts | null>(null);
  const { id, filePath } = document;

  useEffect(() => {
    let live = true;
    cache.current = new Map();
    const kept = storedPageTexts(() => documentPageTexts(id));
    stored.current = kept;
    // Asked for while the file opens: a book opened again opens in a moment, and a find started
    // as its first page shows would otherwise wait for the whole answer.
    void kept();
    setState({ kind: 'opening' });
    setOutline([]);
    const opening = openPdf(filePath);
    const fail = (error: unknown) => {
      if (live) setState({ kind: 'failed', error: errorText(error) });
    };
    opening.then(({ pdf, task, failed }) => {
      if (!live) return;
      // Before the open state: the contents, the chapters and the indexing all read the outline.
      const kept = readKeptOutline(safeStorage(), filePath, pdf.numPages);
      if (kept) keepPdfOutline(pdf, kept);
      setState({ kind: 'open', pdf, failed });
      failed.then((error) => {
        fail(error);
        void task.destroy();
      });
    }, fail);
    return () => {
      live = false;
      opening.then(({ task }) => task.destroy(), () => {});
    };
  }, [id, filePath]);

  const pdf = state.kind === 'open' ? state.pdf : null;
  const failed = state.kind === 'open' ? state.failed : null;
  useEffect(() => {
    if (!pdf) return;
    let live = true;
    readPdfOutline(pdf).then(
      (entries) => {
        writeKeptOutline(safeStorage(), filePath, entries);
        if (live) setOutline(entries);
      },
      // The contents stay empty; the book reads on without them.
      (error: unknown) => console.warn('pdf outline could not be read', error),
    );
    return () => {
      live = false;
    };
  }, [pdf, filePath]);

  // One rejection per opening that every read races against: a handler added to `failed` for each
  // read would stay on it for as long as the book is open.
  const failure = useMemo(() => {
    if (!failed) return null;
    const rejected = rejectOnFailure(failed);
    rejected.catch(() => {}); // reported by the open state; a read racing it sees it too
    return rejected;
  }, [failed]);
  const pageText = useCallback(
    (page: number) =>
      pdf && failure ? Promise.race([pdfPageText(pdf, page, cache.current, stored.current ?? undefined), failure]) : Promise.resolve(''),
    [pdf, failure],
  );
  usePdfIndexOnOpen(id, pdf, pageText);
  return { state, pdf, outline, pageText };
}
