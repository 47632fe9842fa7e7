import { useMutation, useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useMemo, useRef } from 'react';
import { setDocumentChaptersOptions, useRefreshAfterIndexing } from '../shell/bridge/indexing';
import { indexDocumentContent, isDocumentIndexed } from '../shell/bridge/reading';
import type { PageText } from '../shell/bridge/types';
import { type OnOpenDeps, declarePdfChapters, indexEpubIfNeeded, indexPdfIfNeeded } from './model/onOpen';
import { trackOpenRead } from './openReads';
import type { PdfOutlineSource } from './model/outline';
import type { PageTextOf } from './model/pageList';

function useOnOpenDeps(): OnOpenDeps {
  const declare = useMutation(setDocumentChaptersOptions(useQueryClient())).mutateAsync;
  const refreshAfterIndexing = useRefreshAfterIndexing();
  return useMemo(
    () => ({
      isDocumentIndexed,
      indexDocumentContent: async (documentId: string, pages: PageText[]) => {
        await indexDocumentContent(documentId, pages);
        await refreshAfterIndexing();
      },
      declareChapters: (documentId, chapters, unitCount) => declare({ documentId, chapters, unitCount }),
      warn: (message, error) => console.warn(message, error),
    }),
    [declare, refreshAfterIndexing],
  );
}

/**
 * For the PDF reader: each time it has loaded a document, declares the chapters and, when the core
 * has no text of it yet, sends the page texts. `textOf` reads through the reader's page-text cache.
 * Closing the reader or switching documents drops whatever has not been sent yet.
 */
export function usePdfIndexOnOpen(documentId: string, pdf: PdfOutlineSource | null, textOf: PageTextOf) {
  const deps = useOnOpenDeps();
  const text = useRef(textOf);
  text.current = textOf;
  useEffect(() => {
    if (!pdf) return;
    let current = true;
    const open = { documentId, pdf, textOf: (p: number) => text.current(p), isCurrent: () => current };
    void declarePdfChapters(open, deps);
    void trackOpenRead(documentId, indexPdfIfNeeded(open, deps));
    return () => {
      current = false;
    };
    // Once per loaded document; a new `deps` or `textOf` is not a new opening.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [documentId, pdf]);
}

/**
 * For the EPUB reader's book-loaded handler: call the returned function with the document id and the
 * view's `extractPages`; it sends the section texts when the core has none yet.
 */
export function useEpubIndexOnReady(): (documentId: string, extractPages: () => Promise<PageText[]> | PageText[]) => void {
  const deps = useOnOpenDeps();
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);
  return useCallback(
    (documentId, extractPages) => void trackOpenRead(documentId, indexEpubIfNeeded(documentId, extractPages, deps, () => live.current)),
    [deps],
  );
}
