import { truncateWords } from '../../../../kit/model/truncateWords';

/** The longest display title the cards store accepts, in code points after whitespace folding. */
export const maxGroupTitleChars = 160;

const fold = (text: string) => text.replace(/\s+/g, ' ').trim();
const length = (text: string) => Array.from(text).length;

/** `text` itself when it fits in `limit` code points, else shortened at a word with "…" inside the limit. */
function fit(text: string, limit: number): string {
  return length(text) <= limit ? text : truncateWords(text, limit - 1);
}

/**
 * The title of a new chapter group: "book — heading" when the book is given, else the heading. A long
 * title loses words of the book first, so that it still ends with " — heading" and is recognised as the
 * chapter's group next time; the heading is shortened only when it alone is too long.
 */
export function chapterGroupTitle(bookTitle: string | null, heading: string): string {
  const h = fold(heading);
  const book = bookTitle === null ? '' : fold(bookTitle);
  if (book === '') return fit(h, maxGroupTitleChars);
  const suffix = ` — ${h}`;
  const room = maxGroupTitleChars - length(suffix);
  // Room for at least one character of the book and the ellipsis.
  if (room < 2) return fit(h, maxGroupTitleChars);
  return fit(book, room) + suffix;
}
