import { useSyncExternalStore } from 'react';
import { createReviewPreferencesStore, type ReviewPreferences } from './model/preferences';

function localStorageOrNull(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

let store: ReturnType<typeof createReviewPreferencesStore> | null = null;

function preferencesStore() {
  store ??= createReviewPreferencesStore(localStorageOrNull());
  return store;
}

/** The review preferences every screen shares, and the update that stores them. */
export function useReviewPreferences(): [ReviewPreferences, (patch: Partial<ReviewPreferences>) => void] {
  const s = preferencesStore();
  const preferences = useSyncExternalStore(s.subscribe, s.get, s.get);
  return [preferences, s.update];
}
