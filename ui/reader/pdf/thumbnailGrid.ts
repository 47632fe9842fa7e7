// Layout of the sidebar's page thumbnails: rows of two pages, each drawn in a box of the first page's shape.
import { type PageSize, turnedSize } from './viewGeometry';

export const THUMB_WIDTH = 112;
export const COLUMNS = 2;
/** Space for the page number under each thumbnail and between rows. */
export const LABEL_HEIGHT = 22;
export const ROW_GAP = 10;
export const ROWS_BEYOND = 2;

/** Rows of `COLUMNS` pages: the row that holds a page and the pages of a row. */
export const thumbnailRow = (page: number) => Math.floor((page - 1) / COLUMNS);
export function rowPages(row: number, pageCount: number): number[] {
  const first = row * COLUMNS + 1;
  return Array.from({ length: Math.max(0, Math.min(COLUMNS, pageCount - first + 1)) }, (_, i) => first + i);
}

/** The box every thumbnail is drawn in: the first page's shape at the thumbnail width. */
export function thumbnailBoxHeight(first: PageSize | null, rotation: number): number {
  if (!first || !(first.width > 0)) return Math.round(THUMB_WIDTH * 1.3);
  const shape = turnedSize(first, rotation);
  return Math.round((THUMB_WIDTH * shape.height) / shape.width);
}
