import type { PageText } from '../../shell/bridge/types';
import { type OutlineEntry, selectChapterOutline } from './outline';

/** The text of one page, 1-based. */
export type PageTextOf = (page: number) => Promise<string>;

/**
 * One record per page from 1 to `pageCount`, blank pages included: the heading is the label of the
 * last entry (in list order) reached by that page, and a page where a chosen chapter begins starts one.
 * `shouldStop` is asked before each page; a true answer ends the list early with null.
 */
export async function buildPageList(
  pageCount: number,
  entries: readonly OutlineEntry[],
  textOf: PageTextOf,
  shouldStop: () => boolean = () => false,
): Promise<PageText[] | null> {
  const chapterPages = new Set(selectChapterOutline(entries, pageCount).map((e) => e.page));
  const pages: PageText[] = [];
  let pointer = -1;
  for (let page = 1; page <= pageCount; page++) {
    if (shouldStop()) return null;
    while (pointer + 1 < entries.length && entries[pointer + 1]!.page <= page) pointer++;
    const record: PageText = { page, text: await textOf(page), chapterStart: chapterPages.has(page) };
    const heading = entries[pointer]?.label;
    if (heading !== undefined) record.heading = heading;
    pages.push(record);
  }
  return pages;
}

/** Runs of whitespace made one blank, trimmed. */
export function collapseWhitespace(text: string): string {
  return text.replace(/\s+/g, ' ').trim();
}

/** A book section's record for indexing, or null when its body has no text. `index` is 0-based. */
export function sectionPage(doc: Document, index: number): PageText | null {
  const text = collapseWhitespace(doc.body?.textContent ?? '');
  if (text === '') return null;
  const heading = collapseWhitespace(doc.querySelector('h1, h2, h3')?.textContent ?? '');
  const record: PageText = { page: index + 1, text, chapterStart: heading !== '' };
  if (heading !== '') record.heading = heading;
  return record;
}
