import type { NormalizedRect } from '../../books/anchor';

// Boxes and character ranges over a page's text layer.

export interface ScreenBox {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Screen boxes cut to the page's box, as fractions of the page box; boxes without area are dropped. */
export function clipToPage(boxes: readonly ScreenBox[], page: ScreenBox): NormalizedRect[] {
  if (!(page.width > 0) || !(page.height > 0)) return [];
  const out: NormalizedRect[] = [];
  for (const b of boxes) {
    if (!(b.width > 0) || !(b.height > 0)) continue;
    const left = Math.max(b.left, page.left);
    const top = Math.max(b.top, page.top);
    const right = Math.min(b.left + b.width, page.left + page.width);
    const bottom = Math.min(b.top + b.height, page.top + page.height);
    if (right <= left || bottom <= top) continue;
    out.push({
      x: (left - page.left) / page.width,
      y: (top - page.top) / page.height,
      w: (right - left) / page.width,
      h: (bottom - top) / page.height,
    });
  }
  return out;
}

/**
 * Joins boxes that share a line (vertical overlap above half the smaller height) into their
 * bounding box, whatever the horizontal gap; boxes are taken in y, then x order.
 */
export function mergeLineRects(boxes: readonly NormalizedRect[]): NormalizedRect[] {
  const sorted = [...boxes].sort((a, b) => a.y - b.y || a.x - b.x);
  const out: NormalizedRect[] = [];
  for (const box of sorted) {
    const last = out[out.length - 1];
    if (last) {
      const overlap = Math.min(last.y + last.h, box.y + box.h) - Math.max(last.y, box.y);
      const smaller = Math.min(last.h, box.h);
      if (smaller > 0 && overlap > smaller / 2) {
        const x = Math.min(last.x, box.x);
        const y = Math.min(last.y, box.y);
        const right = Math.max(last.x + last.w, box.x + box.w);
        const bottom = Math.max(last.y + last.h, box.y + box.h);
        out[out.length - 1] = { x, y, w: right - x, h: bottom - y };
        continue;
      }
    }
    out.push({ ...box });
  }
  return out;
}

/** The start offset of each span: each span adds its length and one separator. */
export function spanStarts(lengths: readonly number[]): number[] {
  const starts: number[] = [];
  let offset = 0;
  for (const length of lengths) {
    starts.push(offset);
    offset += length + 1;
  }
  return starts;
}

/** Indexes of the spans whose own range [o, o + length) overlaps [start, end). */
export function spansInRange(lengths: readonly number[], start: number, end: number): number[] {
  const starts = spanStarts(lengths);
  const out: number[] = [];
  lengths.forEach((length, i) => {
    const o = starts[i]!;
    if (o < end && o + length > start) out.push(i);
  });
  return out;
}

/**
 * The spans that flash for a find match at `offset` of `match`: those overlapping the match's range;
 * when none does, the first whose lower-cased text holds the trimmed, lower-cased match.
 */
export function flashSpans(texts: readonly string[], offset: number, match: string): number[] {
  const hits = spansInRange(
    texts.map((t) => t.length),
    offset,
    offset + match.length,
  );
  if (hits.length > 0) return hits;
  const needle = match.trim().toLowerCase();
  if (needle === '') return [];
  const first = texts.findIndex((t) => t.toLowerCase().includes(needle));
  return first >= 0 ? [first] : [];
}
