import type { Citation } from '../../shell/bridge/types';

export type CitationSegment = { type: 'text'; text: string } | { type: 'citation'; index: number };

/** "p. 4" for one page, "pp. 4–7" for a range. */
export function pagesLabel(start: number, end: number): string {
  return start === end ? `p. ${start}` : `pp. ${start}–${end}`;
}

/** The highest citation index of a message, 0 without citations. */
export function highestIndex(citations: readonly Pick<Citation, 'index'>[]): number {
  return citations.reduce((max, c) => Math.max(max, c.index), 0);
}

/**
 * Splits a text at its citation marks: "[k]" with 1 ≤ k ≤ highest becomes a citation segment;
 * any other bracket stays text.
 */
export function citationSegments(text: string, highest: number): CitationSegment[] {
  const out: CitationSegment[] = [];
  let pending = '';
  let at = 0;
  for (;;) {
    const open = text.indexOf('[', at);
    if (open < 0) break;
    const close = text.indexOf(']', open + 1);
    if (close < 0) break;
    const inside = text.slice(open + 1, close);
    const k = /^[0-9]+$/.test(inside) ? Number(inside) : 0;
    if (k >= 1 && k <= highest) {
      pending += text.slice(at, open);
      if (pending !== '') out.push({ type: 'text', text: pending });
      pending = '';
      out.push({ type: 'citation', index: k });
      at = close + 1;
    } else {
      pending += text.slice(at, open + 1);
      at = open + 1;
    }
  }
  pending += text.slice(at);
  if (pending !== '') out.push({ type: 'text', text: pending });
  return out;
}

/** An answer with words in it and not one citation mark. */
export function isUncitedAnswer(content: string, highest: number): boolean {
  return content.trim() !== '' && !citationSegments(content, highest).some((s) => s.type === 'citation');
}

/** "Show 3 passages" / "Hide 1 passages": the word stays plural. */
export function passagesToggleLabel(open: boolean, count: number): string {
  return `${open ? 'Hide' : 'Show'} ${count} passages`;
}

/** The chip's tooltip and the citation list's heading of a passage. */
export function citationTitle(c: Pick<Citation, 'title' | 'pageStart' | 'pageEnd'>): string {
  return `${c.title} — ${pagesLabel(c.pageStart, c.pageEnd)}`;
}
