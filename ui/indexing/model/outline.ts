import type { ChapterInput } from '../../shell/bridge/types';

/** One outline item of a book, flattened: each item comes before its children. */
export interface OutlineEntry {
  label: string;
  /** 1-based page the item points at. */
  page: number;
  /** 0 for top-level items, one more per nesting level. */
  depth: number;
}

/** An outline item as the PDF engine gives it. */
export interface PdfOutlineItem {
  title: string;
  dest: string | unknown[] | null;
  items: PdfOutlineItem[];
}

/** What outline reading needs of a loaded PDF. */
export interface PdfOutlineSource {
  numPages: number;
  getOutline(): Promise<PdfOutlineItem[] | null>;
  getDestination(id: string): Promise<unknown[] | null>;
  getPageIndex(ref: unknown): Promise<number>;
}

/** A chapter level is accepted while no chapter is longer than this or a tenth of the book. */
const LONGEST_CHAPTER_FLOOR = 40;
const BOOK_SHARE = 0.1;
/** A parent whose first child starts closer than this is dropped in favour of the child. */
const CLOSE_FIRST_CHILD = 3;

async function entryPage(pdf: PdfOutlineSource, item: PdfOutlineItem): Promise<number | null> {
  const dest = typeof item.dest === 'string' ? await pdf.getDestination(item.dest) : item.dest;
  if (!Array.isArray(dest)) return null;
  return (await pdf.getPageIndex(dest[0])) + 1;
}

/**
 * Page look-ups sent to the engine at a time. Each is a round trip to its worker: one after another,
 * a long book's outline (hundreds of entries, two trips each) takes seconds of a just-opened book's
 * time, while all at once they would queue ahead of its first page's drawing.
 */
export const OUTLINE_LOOKUPS_AT_ONCE = 8;

/** `run` over every item with at most `limit` calls pending at once; results in the items' order. */
async function mapLimited<T, R>(items: readonly T[], limit: number, run: (item: T) => Promise<R>): Promise<R[]> {
  const results: R[] = new Array<R>(items.length);
  let next = 0;
  const lane = async () => {
    while (next < items.length) {
      const i = next++;
      results[i] = await run(items[i]!);
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, lane));
  return results;
}

async function walkOutline(pdf: PdfOutlineSource): Promise<OutlineEntry[]> {
  const items: { item: PdfOutlineItem; depth: number }[] = [];
  const flatten = (level: readonly PdfOutlineItem[], depth: number) => {
    for (const item of level) {
      items.push({ item, depth });
      flatten(item.items ?? [], depth + 1);
    }
  };
  flatten((await pdf.getOutline()) ?? [], 0);
  // An item that cannot be resolved (a broken or missing destination) is left out.
  const pages = await mapLimited(items, OUTLINE_LOOKUPS_AT_ONCE, ({ item }) => entryPage(pdf, item).catch(() => null));
  return items.flatMap(({ item, depth }, i) => {
    const page = pages[i];
    return page === null || page === undefined ? [] : [{ label: item.title, page, depth }];
  });
}

// One read per opened document: its contents, its chapters and its indexing ask at the same opening.
const outlines = new WeakMap<PdfOutlineSource, Promise<readonly OutlineEntry[]>>();

/**
 * The PDF's outline walked depth first; an item that cannot be resolved is left out, its children
 * are not. Read once per opened document and shared by every caller (so never changed by one); a
 * failed read is not kept.
 */
export function readPdfOutline(pdf: PdfOutlineSource): Promise<readonly OutlineEntry[]> {
  const kept = outlines.get(pdf);
  if (kept) return kept;
  const read = walkOutline(pdf);
  outlines.set(pdf, read);
  read.catch(() => {
    if (outlines.get(pdf) === read) outlines.delete(pdf);
  });
  return read;
}

/** Has `readPdfOutline` give `entries` for this document (read before, from the same file) without asking its engine. */
export function keepPdfOutline(pdf: PdfOutlineSource, entries: readonly OutlineEntry[]): void {
  outlines.set(pdf, Promise.resolve(entries));
}

/** The entries of depth at most `depth`, without a parent whose first child follows within a few pages. */
function levelFilter(entries: readonly OutlineEntry[], depth: number): OutlineEntry[] {
  return entries.filter((entry, i) => {
    if (entry.depth > depth) return false;
    const next = entries[i + 1];
    const closeChild =
      next !== undefined && next.depth === entry.depth + 1 && next.depth <= depth && next.page - entry.page < CLOSE_FIRST_CHILD;
    return !closeChild;
  });
}

/** Every entry's page count up to the next one, at least 1; the last entry has none. */
function spans(level: readonly OutlineEntry[]): number[] {
  return level.slice(0, -1).map((entry, i) => Math.max(1, level[i + 1]!.page - entry.page));
}

/** The outline entries that start the book's chapters. */
export function selectChapterOutline(entries: readonly OutlineEntry[], pageCount: number): OutlineEntry[] {
  if (entries.length === 0) return [];
  const maxSpan = Math.max(LONGEST_CHAPTER_FLOOR, Math.round(pageCount * BOOK_SHARE));
  // A fold, not a spread: an outline can have more entries than a call takes arguments.
  const maxDepth = entries.reduce((deepest, e) => Math.max(deepest, e.depth), 0);
  for (let d = 0; d < maxDepth; d++) {
    const level = levelFilter(entries, d);
    if (level.length >= 2 && spans(level).every((span) => span <= maxSpan)) return level;
  }
  return levelFilter(entries, maxDepth > 0 ? maxDepth : 0);
}

export function chapterInputs(chapters: readonly OutlineEntry[]): ChapterInput[] {
  return chapters.map((entry) => ({ title: entry.label, unitStart: entry.page }));
}
