import { useQueryClient } from '@tanstack/react-query';
import type { PDFDocumentProxy } from 'pdfjs-dist';
import { useCallback, useEffect, useRef, useState } from 'react';
import { chapterInputs, type OutlineEntry, readPdfOutline, selectChapterOutline } from '../../indexing/model/outline';
import { buildPageList } from '../../indexing/model/pageList';
import { errorText } from '../../kit/model/errorText';
import { documentKeys, notebookKeys } from '../../shell/bridge/keys';
import { refresh } from '../../shell/bridge/mutation';
import { indexDocumentContent, isDocumentIndexed, setDocumentChapters, updateReadingPosition } from '../../shell/bridge/reading';
import type { Document } from '../../shell/bridge/types';
import { anchorText, type PdfPosition } from '../model/anchor';
import { openPdf, type PageTextCache, pdfPageText } from './openPdf';

export type OpenState = { kind: 'opening' } | { kind: 'open'; pdf: PDFDocumentProxy } | { kind: 'failed'; error: string };

/**
 * Opens the document's file; the loading task is destroyed when the pane closes or the file changes,
 * and a late result is dropped. Also reads the outline, records the chapters and, unless the book is
 * indexed already, sends its page texts, sharing the page-text cache.
 */
export function usePdfDocument(document: Pick<Document, 'id' | 'filePath'>) {
  const [state, setState] = useState<OpenState>({ kind: 'opening' });
  const [outline, setOutline] = useState<OutlineEntry[]>([]);
  const cache = useRef<PageTextCache>(new Map());
  const qc = useQueryClient();
  const { id, filePath } = document;

  useEffect(() => {
    let live = true;
    cache.current = new Map();
    setState({ kind: 'opening' });
    setOutline([]);
    const opening = openPdf(filePath);
    opening.then(
      ({ pdf }) => {
        if (live) setState({ kind: 'open', pdf });
      },
      (error: unknown) => {
        if (live) setState({ kind: 'failed', error: errorText(error) });
      },
    );
    return () => {
      live = false;
      opening.then(({ task }) => task.destroy(), () => {});
    };
  }, [filePath]);

  const pdf = state.kind === 'open' ? state.pdf : null;
  useEffect(() => {
    if (!pdf) return;
    let live = true;
    const pages = pdf.numPages;
    const textOf = (page: number) => pdfPageText(pdf, page, cache.current);
    (async () => {
      let entries: OutlineEntry[] = [];
      try {
        entries = await readPdfOutline(pdf);
      } catch {
        entries = [];
      }
      if (!live) return;
      setOutline(entries);
      if (entries.length > 0) {
        try {
          await setDocumentChapters(id, chapterInputs(selectChapterOutline(entries, pages)), pages);
          if (live) await refresh(qc, [documentKeys.chapters(id)]);
        } catch (error) {
          console.warn('Could not record chapters', error);
        }
      }
      try {
        if (!live || (await isDocumentIndexed(id))) return;
        const list = await buildPageList(pages, entries, textOf, () => !live);
        if (list && live) {
          await indexDocumentContent(id, list);
          await refresh(qc, [documentKeys.all]);
        }
      } catch (error) {
        if (live) console.warn('content indexing failed', error);
      }
    })();
    return () => {
      live = false;
    };
  }, [pdf, id, qc]);

  const pageText = useCallback((page: number) => (pdf ? pdfPageText(pdf, page, cache.current) : Promise.resolve('')), [pdf]);
  return { state, pdf, outline, pageText };
}

export const POSITION_WAIT_MS = 1000;

/**
 * Sends the latest reading position 1 s after the last change (and at once when the pane closes),
 * patching the cached library and notebook lists in the same step.
 */
export function usePositionSaver(documentId: string, notebookId: string) {
  const qc = useQueryClient();
  const waiting = useRef<PdfPosition | null>(null);
  const timer = useRef<number | undefined>(undefined);

  const send = useCallback(() => {
    window.clearTimeout(timer.current);
    const position = waiting.current;
    waiting.current = null;
    if (!position) return;
    const text = anchorText(position);
    const patch = (list: Document[] | undefined) => list?.map((d) => (d.id === documentId ? { ...d, readingPosition: text } : d));
    qc.setQueryData<Document[]>(documentKeys.all, patch);
    qc.setQueryData<Document[]>(notebookKeys.documents(notebookId), patch);
    updateReadingPosition(documentId, notebookId, position).catch((error: unknown) =>
      console.warn('reading position save failed', error),
    );
  }, [qc, documentId, notebookId]);

  useEffect(() => send, [send]);

  return useCallback(
    (position: PdfPosition) => {
      waiting.current = position;
      window.clearTimeout(timer.current);
      timer.current = window.setTimeout(send, POSITION_WAIT_MS);
    },
    [send],
  );
}
