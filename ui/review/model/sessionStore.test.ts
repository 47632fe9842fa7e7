import { describe, expect, it } from 'vitest';
import { REVIEW_SESSION_KEY, isReviewSessionRecord, loadReviewSession, sameScope, saveReviewSession, sessionScope } from './sessionStore';

function memoryStorage(initial?: string) {
  const map = new Map<string, string>(initial === undefined ? [] : [[REVIEW_SESSION_KEY, initial]]);
  return {
    map,
    getItem: (k: string) => map.get(k) ?? null,
    setItem: (k: string, v: string) => void map.set(k, v),
    removeItem: (k: string) => void map.delete(k),
  };
}

const valid = { notebookId: 'nb', tagId: null, queueCardIds: ['a', 'b'], reviewedCount: 2 };

describe('review session store', () => {
  it.each([
    ['a full record', valid, true],
    ['no tagId', { notebookId: null, queueCardIds: [], reviewedCount: 0 }, true],
    ['a fractional count', { ...valid, reviewedCount: 1.5 }, false],
    ['a negative count', { ...valid, reviewedCount: -1 }, false],
    ['an empty card id', { ...valid, queueCardIds: ['a', ''] }, false],
    ['a numeric notebook', { ...valid, notebookId: 3 }, false],
    ['a numeric tag', { ...valid, tagId: 3 }, false],
    ['no queue', { notebookId: null, reviewedCount: 0 }, false],
    ['an array', [], false],
    ['null', null, false],
  ])('%s: valid %s', (_name, value, want) => {
    expect(isReviewSessionRecord(value)).toBe(want);
  });

  it.each([
    ['not JSON', '{'],
    ['an invalid record', JSON.stringify({ ...valid, reviewedCount: 1.5 })],
    ['an empty id', JSON.stringify({ ...valid, queueCardIds: [''] })],
  ])('removes %s on load', (_name, text) => {
    const storage = memoryStorage(text);
    expect(loadReviewSession(storage)).toBeNull();
    expect(storage.map.has(REVIEW_SESSION_KEY)).toBe(false);
  });

  it('saves and loads a record; without tagId the scope has tag null', () => {
    const storage = memoryStorage();
    expect(loadReviewSession(storage)).toBeNull();
    saveReviewSession(storage, { notebookId: 'nb', queueCardIds: ['a'], reviewedCount: 0 });
    expect(sessionScope(loadReviewSession(storage))).toEqual({ notebookId: 'nb', tagId: null });
  });

  it('ignores a storage that refuses writes', () => {
    const storage = { ...memoryStorage(), setItem: () => { throw new Error('full'); } };
    expect(() => saveReviewSession(storage, valid)).not.toThrow();
  });

  it('compares scopes with absent and null alike', () => {
    expect(sameScope({ notebookId: 'nb' }, { notebookId: 'nb', tagId: null })).toBe(true);
    expect(sameScope({ notebookId: 'nb' }, { notebookId: null, tagId: 'nb' })).toBe(false);
  });
});
