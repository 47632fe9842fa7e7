// Whitespace of the excerpt rule: Unicode White_Space without U+0085, plus U+FEFF.
const WS = '\\t\\n\\v\\f\\r \\u00A0\\u1680\\u2000-\\u200A\\u2028\\u2029\\u202F\\u205F\\u3000\\uFEFF';
// The same set without the line feed.
const WS_NO_LF = '\\t\\v\\f\\r \\u00A0\\u1680\\u2000-\\u200A\\u2028\\u2029\\u202F\\u205F\\u3000\\uFEFF';

const INVISIBLE = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\u007F\u00AD\u200B-\u200D\u2060\uFEFF]/g;
const PARAGRAPH_BREAK = new RegExp(`\\n[${WS_NO_LF}]*\\n[${WS}]*`, 'u');
// A word broken at a line end: the whitespace after the hyphen must hold a line feed,
// so "pre- and post-war" keeps its hyphen.
const BROKEN_WORD = new RegExp(`(\\p{Ll})-[${WS_NO_LF}]*\\n[${WS}]*(\\p{Ll})`, 'gu');
const WS_RUN = new RegExp(`[${WS}]+`, 'gu');
const EDGE_WS = new RegExp(`^[${WS}]+|[${WS}]+$`, 'gu');

/**
 * Brings text taken from a rendered page into the stored excerpt form: paragraphs separated by
 * one blank line, each on one line with single blanks, words broken across lines joined.
 */
export function normalizeExcerptText(text: string): string {
  const cleaned = text.replace(/\r\n?/g, '\n').replace(INVISIBLE, '');
  return cleaned
    .split(PARAGRAPH_BREAK)
    .map((paragraph) =>
      paragraph.replace(BROKEN_WORD, '$1$2').replace(WS_RUN, ' ').replace(EDGE_WS, ''),
    )
    .filter((paragraph) => paragraph !== '')
    .join('\n\n');
}
