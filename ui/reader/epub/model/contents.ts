// The book's contents as the sidebar lists them, the book-progress slider's values and the cover the
// Library stores.
import type { TocItem } from 'foliate-js/view.js';
import type { Chapter } from '../../../shell/bridge/types';
import type { SidebarOutlineEntry } from '../../components/ReaderSidebar';

export interface FlatEntry {
  id: number;
  label: string;
  href: string;
  depth: number;
}

/** The contents tree depth first, each entry followed by its sub-entries one level deeper. */
export function flattenToc(items: readonly TocItem[] | null | undefined, depth = 0, out: FlatEntry[] = []): FlatEntry[] {
  for (const item of items ?? []) {
    out.push({ id: out.length, label: (item.label ?? '').trim(), href: item.href ?? '', depth });
    flattenToc(item.subitems, depth + 1, out);
  }
  return out;
}

const key = (text: string) => text.replace(/\s+/g, ' ').trim().toLowerCase();

/** The flat entry the reader is at: by the current entry's href, else by its label. */
export function activeEntry(flat: readonly FlatEntry[], current: TocItem | null): FlatEntry | null {
  if (!current) return null;
  return flat.find((e) => current.href && e.href === current.href) ?? flat.find((e) => e.label === (current.label ?? '').trim()) ?? null;
}

/** The chapter of the page index whose heading matches an entry's label, ignoring case and spacing. */
export function chapterOfEntry(entry: FlatEntry, chapters: readonly Chapter[]): { title: string; unitStart: number; unitEnd: number } | null {
  const chapter = chapters.find((c) => key(c.heading) === key(entry.label));
  return chapter ? { title: chapter.heading, unitStart: chapter.pageStart, unitEnd: chapter.pageEnd } : null;
}

/** The slider value (0..1000) and the whole percentage of a book fraction. */
export function progressValues(fraction: number): { value: number; percent: number } {
  const f = Math.min(1, Math.max(0, fraction));
  return { value: Math.round(f * 1000), percent: Math.round(f * 100) };
}

export const progressLabel = (percent: number) => `Book progress: ${percent}% — drag to move through the book`;

/** The sidebar's rows: each flat entry with its position as id and the chapter it names, when any. */
export const outlineEntries = (flat: readonly FlatEntry[], chapters: readonly Chapter[]): SidebarOutlineEntry[] =>
  flat.map((entry) => {
    const chapter = chapterOfEntry(entry, chapters);
    return { id: String(entry.id), label: entry.label, depth: entry.depth, ...(chapter ? { chapter } : {}) };
  });
