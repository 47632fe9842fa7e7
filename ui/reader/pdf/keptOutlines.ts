import type { OutlineEntry } from '../../indexing/model/outline';

// The outlines of the PDFs opened last, in the web view's local storage, by stored file. A stored
// file never changes (it is named by its contents), so an outline read once holds for every later
// opening; reading it again means two round trips to the engine for each entry, and a long book's
// engine has to fetch much of its page tree for them: seconds of work beside a book just opened.

export const KEPT_OUTLINES_KEY = 'kestrovan:pdf-outlines';
/** Books whose outline is kept, the last opened first. */
export const KEPT_BOOKS = 12;
/** Entries beyond which an outline is read afresh at each opening instead of kept. */
export const KEPT_ENTRIES = 5000;

interface Kept {
  file: string;
  entries: OutlineEntry[];
}

const isEntry = (value: unknown, pageCount: number): value is OutlineEntry => {
  const e = value as Partial<OutlineEntry> | null;
  return (
    typeof e === 'object' &&
    e !== null &&
    typeof e.label === 'string' &&
    Number.isInteger(e.page) &&
    e.page! >= 1 &&
    e.page! <= pageCount &&
    Number.isInteger(e.depth) &&
    e.depth! >= 0
  );
};

function readAll(storage: Storage): Kept[] {
  try {
    const parsed: unknown = JSON.parse(storage.getItem(KEPT_OUTLINES_KEY) ?? '[]');
    if (!Array.isArray(parsed)) return [];
    return parsed.filter((k): k is Kept => typeof k?.file === 'string' && Array.isArray(k.entries));
  } catch {
    return [];
  }
}

/** The outline kept for `file`, or null when none is kept or it does not fit a book of `pageCount` pages. */
export function readKeptOutline(storage: Storage | null, file: string, pageCount: number): OutlineEntry[] | null {
  const kept = storage ? readAll(storage).find((k) => k.file === file) : undefined;
  return kept && kept.entries.every((e) => isEntry(e, pageCount)) ? kept.entries : null;
}

/** Keeps `file`'s outline first in the list; a full or unavailable storage keeps nothing. */
export function writeKeptOutline(storage: Storage | null, file: string, entries: readonly OutlineEntry[]): void {
  if (!storage || entries.length > KEPT_ENTRIES) return;
  const all = readAll(storage);
  // Kept and last opened already (a stored file's outline does not change): nothing to write.
  if (all[0]?.file === file) return;
  const others = all.filter((k) => k.file !== file);
  const list = [{ file, entries }, ...others].slice(0, KEPT_BOOKS);
  try {
    storage.setItem(KEPT_OUTLINES_KEY, JSON.stringify(list));
  } catch {
    // Read from the engine again next time.
  }
}
