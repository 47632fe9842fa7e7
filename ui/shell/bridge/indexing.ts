// Cache entries and invalidations of searching and indexing: the Search screen's two searches,
// what an indexing run or a cleared index makes stale, and the embedding runs of the index views.
import { type QueryClient, queryOptions, useQueryClient } from '@tanstack/react-query';
import { useCallback } from 'react';
import { searchCards } from './direct';
import { documentKeys, llmKeys, searchKeys } from './keys';
import { type MutationCallbacks, mutationWith, refresh } from './mutation';
import { searchDocumentContent, setDocumentChapters } from './reading';
import type { ChapterInput } from './types';

export const searchDocumentContentQuery = (query: string, shown: number, enabled: boolean) =>
  queryOptions({
    queryKey: searchKeys.content(query),
    queryFn: () => searchDocumentContent(query, shown),
    enabled,
  });

export const searchCardsQuery = (query: string, shown: number, enabled: boolean) =>
  queryOptions({
    queryKey: searchKeys.cards(query),
    queryFn: () => searchCards(query, shown + 1),
    enabled,
  });

/** After texts were indexed: the library's stamps and every page-search result. */
export function useRefreshAfterIndexing(): () => Promise<void> {
  const qc = useQueryClient();
  return useCallback(() => refresh(qc, [documentKeys.all, searchKeys.allContent]), [qc]);
}

/** The index records and coverage the index views show, fetched again after an action. */
export function useRefreshIndexStates(): (scope?: 'all' | 'coverage') => Promise<void> {
  const qc = useQueryClient();
  return useCallback(
    (scope: 'all' | 'coverage' = 'all') =>
      refresh(qc, scope === 'coverage' ? [llmKeys.allCoverage] : [llmKeys.allSources, llmKeys.allCoverage]),
    [qc],
  );
}

export interface ChaptersDeclaration {
  documentId: string;
  chapters: ChapterInput[];
  unitCount: number;
}

export const setDocumentChaptersOptions = (
  qc: QueryClient,
  callbacks: MutationCallbacks<null, ChaptersDeclaration> = {},
) =>
  mutationWith(
    qc,
    callbacks,
    { refresh: (_data, vars) => [documentKeys.chapters(vars.documentId)] },
    ({ documentId, chapters, unitCount }) => setDocumentChapters(documentId, chapters, unitCount),
  );
