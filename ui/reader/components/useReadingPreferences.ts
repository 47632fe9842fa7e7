import { useCallback, useState, useSyncExternalStore } from 'react';
import { type ReadingPreferences, readingPreferencesStore, safeStorage } from '../model/preferences';
import { readSidebarTab, type SidebarTab, writeSidebarTab } from '../model/sidebarTab';

/** The shared reading preferences and their update; every user re-renders on every change. */
export function useReadingPreferences(): [ReadingPreferences, (change: Partial<ReadingPreferences>) => void] {
  const store = readingPreferencesStore();
  const value = useSyncExternalStore(store.subscribe, store.get, store.get);
  return [value, store.update];
}

/** The sidebar tab of a document, null while the sidebar is closed; "contents" and "excerpts" are stored. */
export function useReaderSidebarTab(documentId: string): [SidebarTab | null, (tab: SidebarTab | null) => void] {
  const [tab, setTab] = useState<SidebarTab | null>(() => readSidebarTab(safeStorage(), documentId));
  const set = useCallback(
    (next: SidebarTab | null) => {
      writeSidebarTab(safeStorage(), documentId, next);
      setTab(next);
    },
    [documentId],
  );
  return [tab, set];
}
