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
  /** The 0-based section the entry's link leads to; null when it leads to none of the book's sections. */
  section: number | null;
}

/**
 * The contents tree depth first, each entry followed by its sub-entries one level deeper, each with the
 * section `sectionOf` finds for its link.
 */
export function flattenToc(items: readonly TocItem[] | null | undefined, sectionOf: (href: string) => number | null = () => null): FlatEntry[] {
  const out: FlatEntry[] = [];
  const walk = (level: readonly TocItem[] | null | undefined, depth: number) => {
    for (const item of level ?? []) {
      const href = item.href ?? '';
      out.push({ id: out.length, label: (item.label ?? '').trim(), href, depth, section: href === '' ? null : sectionOf(href) });
      walk(item.subitems, depth + 1);
    }
  };
  walk(items, 0);
  return out;
}

const key = (text: string) => text.replace(/\s+/g, ' ').trim().toLowerCase();

/**
 * The flat entry the reader is at: one whose link leads into the section on screen (`section`, 0-based),
 * the renderer's current entry (`current`, by href, else by label) when it is one of them, else the
 * first of them; none when the section has no entry of its own.
 */
export function activeEntry(flat: readonly FlatEntry[], current: TocItem | null, section: number): FlatEntry | null {
  const here = flat.filter((e) => e.section === section);
  if (here.length === 0) return null;
  const label = (current?.label ?? '').trim();
  return here.find((e) => current?.href && e.href === current.href) ?? here.find((e) => current && e.label === label) ?? here[0]!;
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
