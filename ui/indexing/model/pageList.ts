import type { PageText } from '../../shell/bridge/types';
import { type OutlineEntry, selectChapterOutline } from './outline';

/**
 * The text of one page, 1-based, read through a page-text cache. The cache stays with whoever opened
 * the PDF (the reader's shared one, or a fresh one for a background pass), so the list is given the
 * reading function over it rather than the engine's document and a map.
 */
export type PageTextOf = (page: number) => Promise<string>;

/** What the page list needs of a loaded PDF. */
export interface PdfPages {
  numPages: number;
}

/** Pages whose text is asked for ahead of the one being listed, so the engine is never idle. */
const LOOKAHEAD = 4;

/**
 * The page list of a PDF: one record per page from 1 to its page count, blank pages included: the heading is the label of the
 * last entry (in list order) reached by that page, and a page where a chosen chapter begins starts one.
 * `shouldStop` is asked before each page; a true answer ends the list early with null.
 */
export async function pdfPageTexts(
  pdf: PdfPages,
  textOf: PageTextOf,
  entries: readonly OutlineEntry[],
  shouldStop: () => boolean = () => false,
): Promise<PageText[] | null> {
  const pageCount = pdf.numPages;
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
