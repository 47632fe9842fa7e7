// What the reading activity tracker changes in the cache around its calls.
import type { QueryClient } from '@tanstack/react-query';
import { markDocumentOpened } from './documents';
import { activityKeys, documentKeys, notebookKeys } from './keys';
import { refresh } from './mutation';
import { bumpLastOpenedAt } from './optimistic';
import { recordReadingSession, updateReadingPosition } from './reading';
import type { Document, ReadingSession } from './types';

/** Stores one slice; the activity queries are fetched again once it is stored. */
export async function recordReadingSlice(qc: QueryClient, session: ReadingSession): Promise<void> {
  await recordReadingSession(session);
  await refresh(qc, [activityKeys.all]);
}

/**
 * Stamps the opened document in the cached library at once, records the opening and fetches the
 * library again whether or not that succeeded; rejects with the command's error.
 */
export async function markDocumentOpenedInCache(qc: QueryClient, documentId: string, notebookId: string, now: number) {
  qc.setQueryData<Document[]>(documentKeys.all, (list) => bumpLastOpenedAt(list, documentId, now));
  try {
    await markDocumentOpened(documentId, notebookId);
  } finally {
    await refresh(qc, [documentKeys.all]);
  }
}

/** Writes the position into both cached document lists, then stores it. */
export function saveReadingPosition(qc: QueryClient, documentId: string, notebookId: string, position: object): Promise<null> {
  const text = JSON.stringify(position);
  const patch = (list: Document[] | undefined) => list?.map((d) => (d.id === documentId ? { ...d, readingPosition: text } : d));
  qc.setQueryData<Document[]>(documentKeys.all, patch);
  qc.setQueryData<Document[]>(notebookKeys.documents(notebookId), patch);
  return updateReadingPosition(documentId, notebookId, position);
}
