// The running session, kept in the web view's session storage so it survives leaving the screen.
import type { ReviewScope } from '../../shell/bridge/review';

export const REVIEW_SESSION_KEY = 'kestrovan.reviewSession.v1';

export interface ReviewSessionRecord {
  notebookId: string | null;
  tagId?: string | null;
  queueCardIds: string[];
  reviewedCount: number;
}

export interface Scope {
  notebookId: string | null;
  tagId: string | null;
}

export type StorageLike = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

const isTextOrNull = (v: unknown) => v === null || typeof v === 'string';

export function isReviewSessionRecord(value: unknown): value is ReviewSessionRecord {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const r = value as Record<string, unknown>;
  return (
    isTextOrNull(r.notebookId) &&
    (r.tagId === undefined || isTextOrNull(r.tagId)) &&
    Array.isArray(r.queueCardIds) &&
    r.queueCardIds.every((id) => typeof id === 'string' && id !== '') &&
    Number.isInteger(r.reviewedCount) &&
    (r.reviewedCount as number) >= 0
  );
}

export function sessionScope(record: ReviewSessionRecord | null | undefined): Scope | null {
  if (!record) return null;
  return { notebookId: record.notebookId, tagId: record.tagId ?? null };
}

export function sameScope(a: ReviewScope, b: ReviewScope): boolean {
  return (a.notebookId ?? null) === (b.notebookId ?? null) && (a.tagId ?? null) === (b.tagId ?? null);
}

function attempt(action: () => void) {
  try {
    action();
  } catch {
    // Storage may be full or unavailable; the session then lives only in memory.
  }
}

export function clearReviewSession(storage: StorageLike) {
  attempt(() => storage.removeItem(REVIEW_SESSION_KEY));
}

/** The stored record, or null; a stored text that is not a valid record is removed. */
export function loadReviewSession(storage: StorageLike): ReviewSessionRecord | null {
  let text: string | null = null;
  attempt(() => {
    text = storage.getItem(REVIEW_SESSION_KEY);
  });
  if (text === null) return null;
  try {
    const value: unknown = JSON.parse(text);
    if (isReviewSessionRecord(value)) return value;
  } catch {
    // Not JSON: removed below like any other invalid record.
  }
  clearReviewSession(storage);
  return null;
}

export function saveReviewSession(storage: StorageLike, record: ReviewSessionRecord) {
  attempt(() => storage.setItem(REVIEW_SESSION_KEY, JSON.stringify(record)));
}
