import type { OutlineEntry } from '../../indexing/model/outline';

// The outlines of the PDFs opened last, in the web view's local storage, by stored file. A stored
// file never changes (it is named by its contents), so an outline read once holds for every later
// opening; reading it again means two round trips to the engine for each entry, and a long book's
// engine has to fetch much of its page tree for them: seconds of work beside a book just opened.
//
// Each book's outline has a key of its own, so an opening parses only its own book's; a small index
// under KEPT_OUTLINES_KEY lists the books kept, the last opened first. Earlier builds kept every
// book's outline in that one key: such a list is split into the books' keys when it is first read.

export const KEPT_OUTLINES_KEY = 'kestrovan:pdf-outlines';
/** Books whose outline is kept, the last opened first. */
export const KEPT_BOOKS = 12;
/** Entries beyond which an outline is read afresh at each opening instead of kept. */
export const KEPT_ENTRIES = 5000;

/** Where the outline of `file` is kept. */
export const keptOutlineKey = (file: string) => `kestrovan:pdf-outline:${file}`;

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

const parse = (text: string | null): unknown => {
  try {
    return JSON.parse(text ?? 'null');
  } catch {
    return null;
  }
};

/** False when the storage refused the value (full). */
function put(storage: Storage, key: string, value: string): boolean {
  try {
    storage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

const putIndex = (storage: Storage, files: readonly string[]) =>
  put(storage, KEPT_OUTLINES_KEY, JSON.stringify(files.map((file) => ({ file }))));

/**
 * Splits an earlier build's list of whole outlines into the books' keys. The index is written
 * first, small, in place of the list, which frees its room for the books' keys; a book whose key
 * does not fit is left out of it.
 */
function splitOldList(storage: Storage, list: ReadonlyArray<{ file: string; entries: unknown[] }>): string[] {
  const books = list.slice(0, KEPT_BOOKS).filter((k) => k.entries.length <= KEPT_ENTRIES);
  if (!putIndex(storage, books.map((k) => k.file))) {
    storage.removeItem(KEPT_OUTLINES_KEY);
    return [];
  }
  const kept = books.filter((k) => put(storage, keptOutlineKey(k.file), JSON.stringify(k.entries))).map((k) => k.file);
  if (kept.length < books.length && !putIndex(storage, kept)) storage.removeItem(KEPT_OUTLINES_KEY);
  return kept;
}

/** The files kept, the last opened first. */
function readIndex(storage: Storage): string[] {
  const parsed = parse(storage.getItem(KEPT_OUTLINES_KEY));
  if (!Array.isArray(parsed)) return [];
  const books = parsed.filter((k): k is { file: string; entries?: unknown } => typeof k?.file === 'string');
  const old = books.filter((k): k is { file: string; entries: unknown[] } => Array.isArray(k.entries));
  return old.length > 0 ? splitOldList(storage, old) : books.map((k) => k.file);
}

/** The outline kept for `file`, or null when none is kept or it does not fit a book of `pageCount` pages. */
export function readKeptOutline(storage: Storage | null, file: string, pageCount: number): OutlineEntry[] | null {
  if (!storage || !readIndex(storage).includes(file)) return null;
  const entries = parse(storage.getItem(keptOutlineKey(file)));
  return Array.isArray(entries) && entries.every((e) => isEntry(e, pageCount)) ? entries : null;
}

/**
 * Keeps `file`'s outline first in the index, and forgets the book that falls off its end; a full
 * or unavailable storage keeps nothing new (and leaves no outline outside the index).
 */
export function writeKeptOutline(storage: Storage | null, file: string, entries: readonly OutlineEntry[]): void {
  if (!storage || entries.length > KEPT_ENTRIES) return;
  const files = readIndex(storage);
  // Kept and last opened already (a stored file's outline does not change): nothing to write.
  if (files[0] === file) return;
  const wasKept = files.includes(file);
  if (!put(storage, keptOutlineKey(file), JSON.stringify(entries))) return;
  const list = [file, ...files.filter((f) => f !== file)];
  if (!putIndex(storage, list.slice(0, KEPT_BOOKS))) {
    if (!wasKept) storage.removeItem(keptOutlineKey(file));
    return;
  }
  for (const dropped of list.slice(KEPT_BOOKS)) storage.removeItem(keptOutlineKey(dropped));
}
