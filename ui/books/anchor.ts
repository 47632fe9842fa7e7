// Excerpt anchors and reading positions: the JSON texts the readers write and everything that reads them back.
// Builders write keys in a fixed order and leave out optional keys without a value (never null). Readers are
// lenient: stored texts come back from backups and older versions unchecked, so every field is type-checked and
// an anchor lacking what a consumer needs counts as no anchor.

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

export interface NormalizedRect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface NormalizedPoint {
  x: number;
  y: number;
}

export interface PageRects {
  page: number;
  rects: NormalizedRect[];
}

export interface ExcerptQuote {
  exact: string;
}

export interface PdfAnchor {
  kind: 'pdf';
  page: number;
  rects: NormalizedRect[];
  quote?: ExcerptQuote;
  continues?: PageRects[];
  polygon?: NormalizedPoint[];
}

export interface EpubAnchor {
  kind: 'epub';
  cfi: string;
  label?: string;
  quote: ExcerptQuote;
}

export type ExcerptAnchor = PdfAnchor | EpubAnchor;

export interface PdfPosition {
  kind: 'pdf';
  page: number;
  offset: number;
}

export interface EpubPosition {
  kind: 'epub';
  cfi: string;
  fraction: number;
}

export type ReadingPosition = PdfPosition | EpubPosition;

// ---- builders

const rect = (r: NormalizedRect): NormalizedRect => ({ x: r.x, y: r.y, w: r.w, h: r.h });
const point = (p: NormalizedPoint): NormalizedPoint => ({ x: p.x, y: p.y });
const quote = (text: string): ExcerptQuote => ({ exact: text.trim() });

/** A text selection starting on `page`; `continues` lists later pages, pages without boxes left out. */
export function pdfSelectionAnchor(
  page: number,
  rects: NormalizedRect[],
  text: string,
  continues: PageRects[] = [],
): PdfAnchor {
  const anchor: PdfAnchor = { kind: 'pdf', page, rects: rects.map(rect), quote: quote(text) };
  const later = continues
    .filter((c) => c.rects.length > 0)
    .sort((a, b) => a.page - b.page)
    .map((c) => ({ page: c.page, rects: c.rects.map(rect) }));
  if (later.length > 0) anchor.continues = later;
  return anchor;
}

/** A sentence marked while it is read aloud on `page`. */
export function pdfSentenceAnchor(page: number, rects: NormalizedRect[], text: string): PdfAnchor {
  return { kind: 'pdf', page, rects: rects.map(rect), quote: quote(text) };
}

/** An area capture: one box, plus the outline for a lasso. No quote. */
export function pdfAreaAnchor(page: number, box: NormalizedRect, polygon?: NormalizedPoint[]): PdfAnchor {
  const anchor: PdfAnchor = { kind: 'pdf', page, rects: [rect(box)] };
  if (polygon !== undefined) anchor.polygon = polygon.map(point);
  return anchor;
}

/** An EPUB selection or spoken sentence; `label` is the current contents entry's title, kept only when not blank. */
export function epubAnchor(cfi: string, text: string, label?: string | null): EpubAnchor {
  const trimmed = label?.trim() ?? '';
  return { kind: 'epub', cfi, ...(trimmed !== '' ? { label: trimmed } : {}), quote: quote(text) };
}

export const pdfPosition = (page: number, offset: number): PdfPosition => ({ kind: 'pdf', page, offset });
export const epubPosition = (cfi: string, fraction: number): EpubPosition => ({ kind: 'epub', cfi, fraction });

/** The stored text of an anchor or position, keys in the order built. */
export const anchorText = (value: ExcerptAnchor | ReadingPosition): string => JSON.stringify(value);

// ---- turning PDF coordinates

export type Rotation = 0 | 90 | 180 | 270;

const normalRotation = (degrees: number): Rotation => ((((Math.round(degrees / 90) * 90) % 360) + 360) % 360) as Rotation;

/** Turns a box clockwise by `t` degrees in page fractions. */
export function turnRect(r: NormalizedRect, t: number): NormalizedRect {
  switch (normalRotation(t)) {
    case 90:
      return { x: 1 - (r.y + r.h), y: r.x, w: r.h, h: r.w };
    case 180:
      return { x: 1 - (r.x + r.w), y: 1 - (r.y + r.h), w: r.w, h: r.h };
    case 270:
      return { x: r.y, y: 1 - (r.x + r.w), w: r.h, h: r.w };
    default:
      return rect(r);
  }
}

export function turnPoint(p: NormalizedPoint, t: number): NormalizedPoint {
  switch (normalRotation(t)) {
    case 90:
      return { x: 1 - p.y, y: p.x };
    case 180:
      return { x: 1 - p.x, y: 1 - p.y };
    case 270:
      return { x: p.y, y: 1 - p.x };
    default:
      return point(p);
  }
}

/** The stored box as shown at reader rotation `r`. */
export const shownRect = (stored: NormalizedRect, r: number) => turnRect(stored, r);
/** A box taken from the screen at reader rotation `r`, as stored. */
export const storedRect = (shown: NormalizedRect, r: number) => turnRect(shown, (360 - normalRotation(r)) % 360);
export const shownPoint = (stored: NormalizedPoint, r: number) => turnPoint(stored, r);
export const storedPoint = (shown: NormalizedPoint, r: number) => turnPoint(shown, (360 - normalRotation(r)) % 360);

// ---- lenient readers

/** Parsed JSON, or null when the text is absent, empty or not valid JSON. */
export function parseJsonText(text: string | null | undefined): JsonValue | null {
  if (text == null || text === '') return null;
  try {
    return JSON.parse(text) as JsonValue;
  } catch {
    return null;
  }
}

/**
 * The card's anchor parsed as JSON, unchecked. Null when the anchor is absent, empty or not valid JSON.
 * Prefer `readAnchor`, which checks every field.
 */
export function parseAnchor(card: { anchor: string | null } | null | undefined): JsonValue | null {
  return parseJsonText(card?.anchor);
}

type JsonObject = { [key: string]: JsonValue };

const isObject = (v: unknown): v is JsonObject => typeof v === 'object' && v !== null && !Array.isArray(v);
const isFiniteNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const isPage = (v: unknown): v is number => isFiniteNumber(v) && Number.isInteger(v) && v >= 1;

function readRect(v: unknown): NormalizedRect | null {
  if (!isObject(v)) return null;
  const { x, y, w, h } = v;
  return isFiniteNumber(x) && isFiniteNumber(y) && isFiniteNumber(w) && isFiniteNumber(h) ? { x, y, w, h } : null;
}

function readPoint(v: unknown): NormalizedPoint | null {
  if (!isObject(v)) return null;
  const { x, y } = v;
  return isFiniteNumber(x) && isFiniteNumber(y) ? { x, y } : null;
}

/** The well-formed entries of a list; a value that is not a list gives none. */
function readList<T>(v: unknown, read: (item: unknown) => T | null): T[] {
  if (!Array.isArray(v)) return [];
  const out: T[] = [];
  for (const item of v) {
    const value = read(item);
    if (value !== null) out.push(value);
  }
  return out;
}

function readQuote(v: unknown): ExcerptQuote | undefined {
  return isObject(v) && typeof v.exact === 'string' ? { exact: v.exact } : undefined;
}

function readPageRects(v: unknown): PageRects | null {
  if (!isObject(v) || !isPage(v.page)) return null;
  return { page: v.page, rects: readList(v.rects, readRect) };
}

/** An anchor value checked field by field; null when its kind or required fields are missing or mistyped. */
export function readAnchorValue(value: unknown): ExcerptAnchor | null {
  if (!isObject(value)) return null;
  if (value.kind === 'pdf') {
    if (!isPage(value.page)) return null;
    const anchor: PdfAnchor = { kind: 'pdf', page: value.page, rects: readList(value.rects, readRect) };
    const q = readQuote(value.quote);
    if (q) anchor.quote = q;
    const continues = readList(value.continues, readPageRects);
    if (continues.length > 0) anchor.continues = continues;
    const polygon = readList(value.polygon, readPoint);
    if (polygon.length >= 3) anchor.polygon = polygon;
    return anchor;
  }
  if (value.kind === 'epub') {
    if (typeof value.cfi !== 'string' || value.cfi === '') return null;
    const anchor: EpubAnchor = { kind: 'epub', cfi: value.cfi, quote: readQuote(value.quote) ?? { exact: '' } };
    if (typeof value.label === 'string' && value.label.trim() !== '') anchor.label = value.label.trim();
    return anchor;
  }
  return null;
}

/** The card's anchor, checked; null when it is absent, not JSON or malformed. */
export const readAnchor = (card: { anchor: string | null } | null | undefined): ExcerptAnchor | null =>
  readAnchorValue(parseAnchor(card));

/** The boxes of a PDF anchor on `page`: its own `rects` there, else those of the `continues` entry for it. */
export function pdfHighlightRects(anchor: ExcerptAnchor | null, page: number): NormalizedRect[] {
  if (anchor?.kind !== 'pdf') return [];
  if (anchor.page === page) return anchor.rects;
  return anchor.continues?.find((c) => c.page === page)?.rects ?? [];
}

/** The lasso outline, drawn on the anchor's own page only. */
export function pdfHighlightPolygon(anchor: ExcerptAnchor | null, page: number): NormalizedPoint[] | null {
  return anchor?.kind === 'pdf' && anchor.page === page && anchor.polygon ? anchor.polygon : null;
}

/** Where a jump to a PDF card lands: its page and the top of its first box as shown at `rotation` (0 without one). */
export function pdfJumpTarget(anchor: ExcerptAnchor | null, rotation = 0): { page: number; y: number } | null {
  if (anchor?.kind !== 'pdf') return null;
  const first = anchor.rects[0];
  return { page: anchor.page, y: first ? shownRect(first, rotation).y : 0 };
}

export const epubCfi = (anchor: ExcerptAnchor | null): string | null => (anchor?.kind === 'epub' ? anchor.cfi : null);

/** The short location shown beside a card: "p.4", the contents label, "EPUB" or "note". */
export function anchorLocationLabel(anchor: ExcerptAnchor | null): string {
  if (anchor === null) return 'note';
  if (anchor.kind === 'pdf') return `p.${anchor.page}`;
  return anchor.label ?? 'EPUB';
}

/** The page excerpts are ordered by; null for EPUB anchors and cards without one. */
export const anchorPage = (anchor: ExcerptAnchor | null): number | null => (anchor?.kind === 'pdf' ? anchor.page : null);

/** A stored reading position, checked; null when absent, not JSON or malformed. */
export function readReadingPosition(text: string | null | undefined): ReadingPosition | null {
  const value = parseJsonText(text);
  if (!isObject(value)) return null;
  if (value.kind === 'pdf') {
    if (!isPage(value.page)) return null;
    return pdfPosition(value.page, isFiniteNumber(value.offset) ? value.offset : 0);
  }
  if (value.kind === 'epub') {
    if (typeof value.cfi !== 'string' || value.cfi === '') return null;
    return epubPosition(value.cfi, isFiniteNumber(value.fraction) ? value.fraction : 0);
  }
  return null;
}

/** Where the PDF reader restores to; null keeps the view at the top (no position, or page 1). */
export function pdfRestoreTarget(position: ReadingPosition | null): { page: number; offset: number } | null {
  if (position?.kind !== 'pdf' || position.page <= 1) return null;
  return { page: position.page, offset: position.offset };
}

/** The CFI the EPUB reader opens at; null opens at the start of the book's text. */
export const epubRestoreTarget = (position: ReadingPosition | null): string | null =>
  position?.kind === 'epub' ? position.cfi : null;
