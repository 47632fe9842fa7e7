export const LIBRARY_TAB_KEY = 'kestrovan:library-tab';
export const LIBRARY_SORT_KEY = 'kestrovan:library-sort';
export const NOTEBOOK_SORT_KEY = 'kestrovan:notebook-sort';

export const LIBRARY_TABS = ['documents', 'notebooks'] as const;
export type LibraryTab = (typeof LIBRARY_TABS)[number];

export const DOCUMENT_SORTS = [
  { value: 'recent', label: 'Recently read' },
  { value: 'added', label: 'Recently added' },
  { value: 'title', label: 'Title' },
  { value: 'progress', label: 'Least finished' },
] as const;
export type DocumentSort = (typeof DOCUMENT_SORTS)[number]['value'];

export const NOTEBOOK_SORTS = [
  { value: 'recent', label: 'Recently changed' },
  { value: 'due', label: 'Most due' },
  { value: 'title', label: 'Title' },
  { value: 'cards', label: 'Most cards' },
] as const;
export type NotebookSort = (typeof NOTEBOOK_SORTS)[number]['value'];

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** Reads a stored choice; an unreadable store or a value outside the list gives the default. */
export function readChoice<T extends string>(key: string, allowed: readonly T[], fallback: T): T {
  try {
    const value = storage()?.getItem(key);
    return allowed.find((a) => a === value) ?? fallback;
  } catch {
    return fallback;
  }
}

/** Stores a choice; a failed write is ignored. */
export function writeChoice(key: string, value: string): void {
  try {
    storage()?.setItem(key, value);
  } catch {
    // the choice only lasts while the page is shown
  }
}
