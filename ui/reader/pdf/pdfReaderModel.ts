// Pure rules of the PDF reader pane: contents entries, the active entry, the page field,
// card jumps, zoom steps and the highlights painted on a page.
import type { OutlineEntry } from '../../indexing/model/outline';
import { isMarkerColor, type MarkerColor } from '../../kit/model/markers';
import type { Card, Chapter } from '../../shell/bridge/types';
import type { SidebarOutlineEntry } from '../components/ReaderSidebar';
import {
  type NormalizedPoint,
  type NormalizedRect,
  pdfHighlightPolygon,
  pdfHighlightRects,
  pdfJumpTarget,
  readAnchor,
  shownPoint,
  shownRect,
} from '../../books/anchor';
import { insidePolygon } from './capture/captureGeometry';
import { MAX_ZOOM, MIN_ZOOM } from './viewPrefs';
import type { Fit } from './viewGeometry';

/** The sidebar's rows: position as id, the page beside the label, the chapter that starts on that page. */
export function sidebarOutline(outline: readonly OutlineEntry[], chapters: readonly Chapter[]): SidebarOutlineEntry[] {
  return outline.map((entry, i) => {
    const chapter = chapters.find((c) => c.pageStart === entry.page);
    const row: SidebarOutlineEntry = { id: String(i), label: entry.label, depth: entry.depth, meta: String(entry.page) };
    if (chapter) row.chapter = { title: chapter.heading, unitStart: chapter.pageStart, unitEnd: chapter.pageEnd };
    return row;
  });
}

/** The entry with the highest page at most `page` (the later one on a tie); none before the first entry's page. */
export function activeOutlineIndex(outline: readonly OutlineEntry[], page: number): number | null {
  let best: number | null = null;
  outline.forEach((entry, i) => {
    if (entry.page > page) return;
    if (best === null || entry.page >= (outline[best]?.page ?? 0)) best = i;
  });
  return best;
}

/** Typing in the page field keeps digits only. */
export const pageFieldText = (typed: string) => typed.replace(/\D+/g, '');

/** The page the field opens when left: a number of at least 1, rounded and capped; null does nothing. */
export function pageFieldTarget(text: string, pageCount: number): number | null {
  if (text.trim() === '') return null;
  const n = Number(text);
  if (!Number.isFinite(n) || n < 1) return null;
  return Math.min(Math.round(n), pageCount);
}

/** Jumps to a card land 0.08 of a page above its first box, as the page is shown (turned by `rotation`). */
export const JUMP_MARGIN = 0.08;

export function cardJump(card: Card, rotation = 0): { page: number; offset: number } | null {
  const target = pdfJumpTarget(readAnchor(card), rotation);
  return target && { page: target.page, offset: Math.max(0, target.y - JUMP_MARGIN) };
}

/** The fit the page-view menu ticks: the pane's fit while the zoom leaves it as fitted, else none. */
export const shownFit = (fit: Fit, zoom: number): Fit | null => (Math.abs(zoom - 1) < 1e-6 ? fit : null);

export const ZOOM_STEP = 1.2;
export const canZoomOut = (zoom: number) => zoom > MIN_ZOOM;
export const canZoomIn = (zoom: number) => zoom < MAX_ZOOM;

export interface PageHighlight {
  card: Card;
  color: MarkerColor;
  /** Shown boxes, turned by the current rotation. */
  rects: NormalizedRect[];
  /** Shown lasso outline, when the card has one on this page. */
  outline: NormalizedPoint[] | null;
  hidden: boolean;
}

/** The cards painted on a page, in card order: their boxes there (or continued there), turned for display. */
export function pageHighlights(
  cards: readonly Card[],
  page: number,
  rotation: number,
  recallMode: boolean,
  revealed: ReadonlySet<string>,
): PageHighlight[] {
  const out: PageHighlight[] = [];
  for (const card of cards) {
    const anchor = readAnchor(card);
    if (anchor?.kind !== 'pdf') continue;
    const rects = pdfHighlightRects(anchor, page);
    if (rects.length === 0) continue;
    const polygon = pdfHighlightPolygon(anchor, page);
    out.push({
      card,
      color: isMarkerColor(card.color) ? card.color : 'yellow',
      rects: rects.map((r) => shownRect(r, rotation)),
      outline: polygon && polygon.length >= 3 ? polygon.map((p) => shownPoint(p, rotation)) : null,
      hidden: recallMode && !revealed.has(card.id),
    });
  }
  return out;
}

const inRect = (p: NormalizedPoint, r: NormalizedRect) => p.x >= r.x && p.x <= r.x + r.w && p.y >= r.y && p.y <= r.y + r.h;

/** The painted highlight under a point of the page (0..1), the last painted first. */
export function highlightAt(highlights: readonly PageHighlight[], p: NormalizedPoint): PageHighlight | null {
  for (let i = highlights.length - 1; i >= 0; i--) {
    const h = highlights[i]!;
    if (h.outline ? insidePolygon(p, h.outline) : h.rects.some((r) => inRect(p, r))) return h;
  }
  return null;
}
