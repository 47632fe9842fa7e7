// Wrappers of the reading, chapter and page-index commands.
import { type QueryClient, queryOptions, useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { invoke, SerialisedArgs } from './invoke';
import { activityKeys, documentKeys } from './keys';
import { type MutationCallbacks, mutationWith } from './mutation';
import type { ActivityReport, Chapter, ChapterInput, ContentHit, DayDetail, PageText, ReadingSession } from './types';

const DAY_START_MS = 4 * 60 * 60 * 1000;

/**
 * The local offset from UTC minus 4 hours, read at each call: the core places a time t on day
 * floor((t + dayOffsetMs) / 86,400,000), so a local day runs from 04:00 to 04:00.
 */
export function dayOffsetMs(now: Date = new Date()): number {
  return -now.getTimezoneOffset() * 60_000 - DAY_START_MS;
}

/** Stores the reading position object of a document as its JSON text. */
export function updateReadingPosition(id: string, notebookId: string, position: object): Promise<null> {
  return invoke('update_reading_position', { id, notebookId, anchor: JSON.stringify(position) });
}

export function readingActivity(fromDay: number, toDay: number): Promise<ActivityReport> {
  return invoke('reading_activity', { dayOffsetMs: dayOffsetMs(), fromDay, toDay });
}

export const readingActivityQuery = (fromDay: number, toDay: number) =>
  queryOptions({ queryKey: activityKeys.range(fromDay, toDay), queryFn: () => readingActivity(fromDay, toDay) });

export function useReadingActivity(fromDay: number, toDay: number) {
  return useQuery(readingActivityQuery(fromDay, toDay));
}

/** Only called with a day: the query below stays disabled without one. */
export function readingDayDetail(day: number | null): Promise<DayDetail> {
  return invoke('reading_day_detail', { dayOffsetMs: dayOffsetMs(), day });
}

export const readingDayDetailQuery = (day: number | null) =>
  queryOptions({
    queryKey: activityKeys.day(day ?? 0),
    queryFn: () => readingDayDetail(day),
    enabled: day !== null,
  });

export function useReadingDayDetail(day: number | null) {
  return useQuery(readingDayDetailQuery(day));
}

export function recordReadingSession(session: ReadingSession): Promise<null> {
  return invoke('record_reading_session', { ...session });
}

export function resetReadingProgress(id: string): Promise<null> {
  return invoke('reset_reading_progress', { id });
}

export const resetReadingProgressOptions = (qc: QueryClient, callbacks: MutationCallbacks<null, string> = {}) =>
  mutationWith(qc, callbacks, { refresh: () => [documentKeys.all] }, resetReadingProgress);

export function useResetReadingProgress(callbacks?: MutationCallbacks<null, string>) {
  return useMutation(resetReadingProgressOptions(useQueryClient(), callbacks));
}

export function listDocumentChapters(documentId: string): Promise<Chapter[]> {
  return invoke('list_document_chapters', { documentId });
}

export const listDocumentChaptersQuery = (documentId: string) =>
  queryOptions({
    queryKey: documentKeys.chapters(documentId),
    queryFn: () => listDocumentChapters(documentId),
    enabled: documentId !== '',
  });

export function useListDocumentChapters(documentId: string) {
  return useQuery(listDocumentChaptersQuery(documentId));
}

export function setDocumentChapters(documentId: string, chapters: ChapterInput[], unitCount: number): Promise<null> {
  return invoke('set_document_chapters', { documentId, chapters, unitCount });
}

export function isDocumentIndexed(documentId: string): Promise<boolean> {
  return invoke('is_document_indexed', { documentId });
}

/** The page texts the core's page index holds for a document, in page order; none when it is not indexed. */
export function documentPageTexts(documentId: string): Promise<PageText[]> {
  return invoke('document_page_texts', { documentId });
}

/** Pages serialised per task while a page list is sent. */
const PAGES_PER_SLICE = 50;

/** Lets the page handle input and paint before the next slice (not throttled in a hidden window). */
const nextTask = () =>
  new Promise<void>((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(null);
  });

/**
 * The arguments are serialised slice by slice between tasks: a long book's text is megabytes of
 * JSON, which in one piece would hold up the page for seconds.
 */
export async function indexDocumentContent(documentId: string, pages: PageText[]): Promise<null> {
  const encoder = new TextEncoder();
  const parts: Uint8Array<ArrayBuffer>[] = [encoder.encode(`{"documentId":${JSON.stringify(documentId)},"pages":[`)];
  for (let i = 0; i < pages.length; i += PAGES_PER_SLICE) {
    if (i > 0) await nextTask();
    const slice = pages.slice(i, i + PAGES_PER_SLICE).map((page) => JSON.stringify(page));
    parts.push(encoder.encode((i > 0 ? ',' : '') + slice.join(',')));
  }
  parts.push(encoder.encode(']}'));
  return invoke('index_document_content', new SerialisedArgs(parts));
}

/** Asks for one row more than is shown, which tells the caller that there are more. */
export function searchDocumentContent(query: string, shown: number): Promise<ContentHit[]> {
  return invoke('search_document_content', { query, limit: shown + 1 });
}
