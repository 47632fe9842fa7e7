import type { PDFDocumentProxy } from 'pdfjs-dist';
import { pdfAreaAnchor, storedPoint, storedRect, type PdfAnchor } from '../../../books/anchor';
import type { CapturedRegion } from './region';
import { renderRegionPng } from './renderRegionPng';

/** What a region excerpt needs: the image, the region's text, the region and its stored anchor. */
export interface RegionExcerpt {
  png: Uint8Array;
  /** Empty when the region holds no text. */
  text: string;
  region: CapturedRegion;
  /** Turned back to page space; one box, plus the outline for a lasso. */
  anchor: PdfAnchor;
}

export const EMPTY_REGION = 'the region came out empty';

/** The anchor of a region shown at `rotation`, in the stored (unturned) space. */
export function regionAnchor(region: CapturedRegion, rotation: number): PdfAnchor {
  const polygon = region.polygon?.map((p) => storedPoint(p, rotation));
  return pdfAreaAnchor(region.page, storedRect(region.rect, rotation), polygon);
}

/** Renders a captured region; rejects with "the region came out empty" when no image results. */
export async function captureRegionImage(pdf: PDFDocumentProxy, region: CapturedRegion, rotation: number): Promise<RegionExcerpt> {
  const png = await renderRegionPng(pdf, region.page, region, rotation);
  if (!png) throw new Error(EMPTY_REGION);
  return { png, text: region.text, region, anchor: regionAnchor(region, rotation) };
}
