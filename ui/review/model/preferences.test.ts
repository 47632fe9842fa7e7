import { describe, expect, it, vi } from 'vitest';
import { REVIEW_PREFERENCES_KEY, createReviewPreferencesStore, normalizeReviewPreferences } from './preferences';

describe('review preferences', () => {
  it.each([
    [25, 20],
    [40, 30],
    [75, 50],
    [1000, 100],
    [5, 0],
    [6, 10],
    [10, 10],
    ['30', 30],
    ['many', 0],
    [-10, 0],
    [0, 0],
    [Infinity, 0],
  ])('session limit %s reads as %i', (value, want) => {
    expect(normalizeReviewPreferences({ sessionLimit: value })).toEqual({ sessionLimit: want });
  });

  it('reads a value that is not an object as the default', () => {
    expect(normalizeReviewPreferences('x')).toEqual({ sessionLimit: 0 });
  });

  it('loads once, merges updates, writes them back and notifies', () => {
    const map = new Map([[REVIEW_PREFERENCES_KEY, '{"sessionLimit":25}']]);
    const storage = { getItem: (k: string) => map.get(k) ?? null, setItem: (k: string, v: string) => void map.set(k, v) };
    const store = createReviewPreferencesStore(storage);
    expect(store.get()).toEqual({ sessionLimit: 20 });
    const listener = vi.fn();
    store.subscribe(listener);
    store.update({ sessionLimit: 48 });
    expect(store.get()).toEqual({ sessionLimit: 50 });
    expect(map.get(REVIEW_PREFERENCES_KEY)).toBe('{"sessionLimit":50}');
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['broken JSON', { getItem: () => '{', setItem: () => {} }],
    ['a failing storage', { getItem: () => { throw new Error('denied'); }, setItem: () => {} }],
    ['no storage', null],
  ])('starts from the default with %s', (_name, storage) => {
    const store = createReviewPreferencesStore(storage);
    expect(store.get()).toEqual({ sessionLimit: 0 });
    store.update({ sessionLimit: 10 });
    expect(store.get()).toEqual({ sessionLimit: 10 });
  });
});
