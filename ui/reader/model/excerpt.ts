// Turning a pending selection or a captured region into the arguments of a new excerpt card, and the
// marker preferences every excerpt made from the popover updates.
import { isMarkerColor, type MarkerColor } from '../../kit/model/markers';
import type { NewExcerpt } from '../../shell/bridge/cards';
import { type NormalizedRect, type PageRects, type PdfAnchor, pdfSelectionAnchor, storedRect } from '../../books/anchor';

export const DEFAULT_MARKER_KEY = 'kestrovan.defaultMarker';
export const EXCERPT_HINT_KEY = 'kestrovan.excerptHintSeen';

/** The last marker colour used; yellow when none is stored or storage fails. */
export function readDefaultMarker(storage: Storage | null): MarkerColor {
  try {
    const value = storage?.getItem(DEFAULT_MARKER_KEY);
    return isMarkerColor(value) ? value : 'yellow';
  } catch {
    return 'yellow';
  }
}

export function rememberMarker(storage: Storage | null, color: string): void {
  try {
    storage?.setItem(DEFAULT_MARKER_KEY, color);
  } catch {
    // ignored
  }
}

/** What every excerpt made from the popover stores: its colour, and that the hint was seen. */
export function rememberPopoverExcerpt(storage: Storage | null, color: string): void {
  rememberMarker(storage, color);
  try {
    storage?.setItem(EXCERPT_HINT_KEY, '1');
  } catch {
    // ignored
  }
}

export function excerptHintSeen(storage: Storage | null): boolean {
  try {
    return storage?.getItem(EXCERPT_HINT_KEY) != null;
  } catch {
    return true;
  }
}

/** The boxes of one page of a selection, as shown; `page` is the page element's number. */
export interface ShownPageBoxes {
  page: number;
  rects: NormalizedRect[];
}

/**
 * The anchor of a text selection from the boxes taken from the screen at `rotation`: the first page
 * holds the start, later pages go to `continues`, every box turned back to page space.
 */
export function selectionAnchorFromScreen(first: ShownPageBoxes, later: ShownPageBoxes[], text: string, rotation: number): PdfAnchor {
  const back = (rects: NormalizedRect[]) => rects.map((r) => storedRect(r, rotation));
  const continues: PageRects[] = later.map((p) => ({ page: p.page, rects: back(p.rects) }));
  return pdfSelectionAnchor(first.page, back(first.rects), text, continues);
}

export interface ExcerptTarget {
  notebookId: string;
  documentId: string;
}

export function selectionExcerpt(
  target: ExcerptTarget,
  selection: { anchor: PdfAnchor; text: string },
  color: string,
  note?: string | null,
): NewExcerpt {
  return { ...target, anchor: selection.anchor, excerptText: selection.text, color, noteMd: note ?? null };
}

/** A region's card: the text only when the region holds some, and the stored image's file name. */
export function regionExcerpt(
  target: ExcerptTarget,
  region: { anchor: PdfAnchor; text: string },
  image: string,
  color: string,
  note?: string | null,
): NewExcerpt {
  const excerpt: NewExcerpt = { ...target, anchor: region.anchor, excerptImage: image, color, noteMd: note ?? null };
  if (region.text.trim() !== '') excerpt.excerptText = region.text;
  return excerpt;
}
