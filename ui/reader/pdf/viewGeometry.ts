// Pure layout rules of the page viewer: page width, slot height, the visible page and its offset.

export type Fit = 'width' | 'page';

/** Empty space around the page column, space under each page, widest page before zoom. */
export const COLUMN_PADDING = 24;
export const PAGE_GAP = 16;
export const MAX_PAGE_WIDTH = 1400;
/** Slot height while page sizes are not known yet. */
export const DEFAULT_SLOT_HEIGHT = 800;
/** Pages drawn beyond each end of the view. */
export const OVERSCAN = 2;
/** Share of a page height from which a page counts as visible. */
export const VISIBLE_SHARE = 0.35;

export interface PageSize {
  width: number;
  height: number;
}

/** The page's proportions as shown: width and height exchanged at 90 and 270 degrees. */
export function turnedSize(size: PageSize, rotation: number): PageSize {
  return rotation % 180 === 0 ? size : { width: size.height, height: size.width };
}

/** W: the drawn page width in CSS px (0 while the pane has no width or no page size is known). */
export function pageWidth(paneWidth: number, paneHeight: number, page: PageSize | null, zoom: number, fit: Fit): number {
  if (!(paneWidth > 0)) return 0;
  let width = Math.min(MAX_PAGE_WIDTH, paneWidth - 2 * COLUMN_PADDING);
  const available = paneHeight - 2 * COLUMN_PADDING - PAGE_GAP;
  if (fit === 'page' && available > 0 && page && page.height > 0) {
    width = Math.min(width, (available * page.width) / page.height);
  }
  return Math.max(0, Math.round(width * zoom));
}

/** CSS px per PDF point: 96 CSS px and 72 points to the inch. */
export const CSS_PX_PER_POINT = 96 / 72;

/**
 * The drawn page against its printed size (1: as large as printed), for a page `width` CSS px wide
 * whose shown width is `page.width` points; null while either is unknown.
 */
export function printedScale(width: number, page: PageSize | null): number | null {
  if (!(width > 0) || !page || !(page.width > 0)) return null;
  return width / (page.width * CSS_PX_PER_POINT);
}

/** H: the slot height estimate for width W. */
export function slotHeight(width: number, page: PageSize | null): number {
  if (width <= 0 || !page || page.width <= 0) return DEFAULT_SLOT_HEIGHT;
  return Math.round((width * page.height) / page.width);
}

export interface DrawnItem {
  index: number;
  start: number;
  size: number;
}

/**
 * The visible page (1-based): the first drawn item whose bottom lies more than 0.35 x H below the
 * top of the view; the first drawn item when none does; page 1 with none drawn.
 */
export function visiblePage(items: readonly DrawnItem[], scrollTop: number, slot: number): number {
  if (items.length === 0) return 1;
  const hit = items.find((item) => item.start + item.size > scrollTop + VISIBLE_SHARE * slot);
  return (hit ?? items[0]!).index + 1;
}

/** Where in its item the view's top lies, as a share of the item's size, 0..1. */
export function itemOffset(scrollTop: number, item: DrawnItem): number {
  if (!(item.size > 0)) return 0;
  return Math.min(1, Math.max(0, (scrollTop - item.start) / item.size));
}

/** The page column's width: the pane's, or wider for a zoomed page with its margins on both sides. */
export function columnWidth(paneWidth: number, width: number): number {
  return Math.max(paneWidth, width + 2 * COLUMN_PADDING);
}

/** The scrollLeft that puts the point at `centre` (share of the column's width) in the middle of the view. */
export function scrollLeftFor(centre: number, column: number, view: number): number {
  return Math.min(Math.max(0, column - view), Math.max(0, Math.round(centre * column - view / 2)));
}

export const clampPage = (page: number, pageCount: number) =>
  Math.min(Math.max(1, Math.round(Number.isFinite(page) ? page : 1)), Math.max(1, pageCount));

export interface DrawOrder {
  /** The drawn pages (0-based indexes) that may start drawing now. */
  allowed: Set<number>;
  /** Those of them that wait to paint until a nearer page has settled. */
  held: Set<number>;
}

/**
 * Which drawn pages (0-based indexes) may draw now: those in view [first, last] always, together;
 * the pages ahead of the view once every page in view has settled (painted, or failed); the pages
 * behind it once those ahead have settled too. A jump thus draws its page alone, and the pages
 * ahead are drawn next while the reader is on the page. Ahead and behind, all of a group start at
 * once, so the engine prepares them together, but only the nearest page not yet settled paints:
 * the ones beyond it are held, so the page a turn goes to next has the main thread to itself.
 */
export function pagesToDraw(drawn: readonly number[], first: number, last: number, settled: (index: number) => boolean): DrawOrder {
  const ahead = drawn.filter((i) => i > last).sort((a, b) => a - b);
  const behind = drawn.filter((i) => i < first).sort((a, b) => b - a);
  const groups = [drawn.filter((i) => i >= first && i <= last), ahead, behind];
  const allowed = new Set<number>();
  const held = new Set<number>();
  for (const [g, group] of groups.entries()) {
    group.forEach((i) => allowed.add(i));
    const nearest = group.findIndex((i) => !settled(i));
    if (nearest < 0) continue;
    if (g > 0) group.slice(nearest + 1).forEach((i) => settled(i) || held.add(i));
    break;
  }
  return { allowed, held };
}
