// Case-insensitive find over page texts. Lower-casing can change a text's length ("İ" becomes "i̇"),
// so matches are found in a folded copy and mapped back to the characters of the original text.

export interface TextRange {
  start: number;
  end: number;
}

interface Folded {
  text: string;
  /** For each unit of `text`: where its original character starts and ends; null when unit for unit. */
  from: number[] | null;
  to: number[] | null;
}

/**
 * The only letters whose lower case does not keep their place: "İ" becomes two units, and "Σ" is
 * lower-cased by its neighbours when a whole text is lower-cased at once. Without them the whole
 * text lower-cased at once is the same, unit for unit, as one code point at a time.
 */
const movesPlaces = (text: string) => text.includes('\u0130') || text.includes('\u03a3');

/** The text lower-cased one code point at a time, with a map back to the original. */
export function foldCase(text: string): Folded {
  if (!movesPlaces(text)) return { text: text.toLowerCase(), from: null, to: null };
  let folded = '';
  const from: number[] = [];
  const to: number[] = [];
  let i = 0;
  for (const ch of text) {
    const lower = ch.toLowerCase();
    for (let k = 0; k < lower.length; k++) {
      from.push(i);
      to.push(i + ch.length);
    }
    folded += lower;
    i += ch.length;
  }
  return { text: folded, from, to };
}

/**
 * Every occurrence of `query` in `text`, ignoring case, as ranges of the original text; the next
 * search starts at the end of the previous match. An empty query finds nothing.
 */
export function findAll(text: string, query: string, limit = Infinity): TextRange[] {
  const needle = foldCase(query).text;
  if (needle === '') return [];
  const hay = foldCase(text);
  const out: TextRange[] = [];
  let at = hay.text.indexOf(needle);
  while (at !== -1 && out.length < limit) {
    const last = at + needle.length - 1;
    out.push(hay.from && hay.to ? { start: hay.from[at] ?? 0, end: hay.to[last] ?? text.length } : { start: at, end: last + 1 });
    at = hay.text.indexOf(needle, at + needle.length);
  }
  return out;
}

export interface FindResult {
  id: string;
  label: string;
  pre: string;
  match: string;
  post: string;
}

export interface PageFindResult extends FindResult {
  page: number;
  offset: number;
}

export const FIND_CONTEXT = 50;
export const FIND_LIMIT = 500;

/** One result of a page: the match with up to 50 characters of context on each side. */
export function pageResult(page: number, text: string, range: TextRange): PageFindResult {
  const { start, end } = range;
  return {
    id: `${page}:${start}`,
    label: `p.${page}`,
    pre: (start > FIND_CONTEXT ? '…' : '') + text.slice(Math.max(0, start - FIND_CONTEXT), start),
    match: text.slice(start, end),
    post: text.slice(end, end + FIND_CONTEXT) + '…',
    page,
    offset: start,
  };
}

/**
 * Searches pages 1..pageCount in order while the signal is not aborted, up to 500 results.
 * An empty query is refused: it finds nothing and reads no page.
 */
export async function findInPages(
  pageCount: number,
  pageText: (page: number) => Promise<string>,
  query: string,
  signal?: AbortSignal,
): Promise<PageFindResult[]> {
  const results: PageFindResult[] = [];
  if (foldCase(query).text === '') return results;
  for (let page = 1; page <= pageCount && !signal?.aborted; page++) {
    const text = await pageText(page);
    if (signal?.aborted) break;
    for (const range of findAll(text, query, FIND_LIMIT - results.length)) results.push(pageResult(page, text, range));
    if (results.length >= FIND_LIMIT) break;
  }
  return results;
}

const escapeRegExp = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** The first place of `quote` in a page text, its words matched literally with any white space between. */
export function locateQuote(pageText: string, quote: string): TextRange | null {
  const words = quote.trim().split(/\s+/).filter((w) => w !== '');
  if (words.length === 0) return null;
  const match = new RegExp(words.map(escapeRegExp).join('\\s+')).exec(pageText);
  return match ? { start: match.index, end: match.index + match[0].length } : null;
}
