import type { PageText } from '../../shell/bridge/types';
import { type OutlineEntry, selectChapterOutline } from './outline';

/** The text of one page, 1-based. */
export type PageTextOf = (page: number) => Promise<string>;

/** Pages whose text is asked for ahead of the one being listed, so the engine is never idle. */
const LOOKAHEAD = 4;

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
  const asked = new Map<number, Promise<string>>();
  const ask = (page: number) => {
    if (page > pageCount || asked.has(page)) return;
    const text = textOf(page);
    text.catch(() => {}); // a page read ahead may never be awaited
    asked.set(page, text);
  };
  let pointer = -1;
  for (let page = 1; page <= pageCount; page++) {
    if (shouldStop()) return null;
    for (let ahead = page; ahead < page + LOOKAHEAD; ahead++) ask(ahead);
    const text = await asked.get(page)!;
    asked.delete(page);
    while (pointer + 1 < entries.length && entries[pointer + 1]!.page <= page) pointer++;
    const record: PageText = { page, text, chapterStart: chapterPages.has(page) };
    const heading = entries[pointer]?.label;
    if (heading !== undefined) record.heading = heading;
    pages.push(record);
  }
  return pages;
}
