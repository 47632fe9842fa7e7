// The sidebar's page thumbnails: a virtual grid of small pages, only the rows near the view drawn.
import { useVirtualizer } from '@tanstack/react-virtual';
import type { PDFDocumentProxy } from 'pdfjs-dist';
import { useEffect, useState } from 'react';
import { cn } from '../../kit/model/cn';
import { PdfThumbnail } from './PdfThumbnail';
import { useFirstPageSize } from './useFirstPageSize';
import { type PageSize, turnedSize } from './viewGeometry';

export const THUMB_WIDTH = 112;
const COLUMNS = 2;
/** Space for the page number under each thumbnail and between rows. */
const LABEL_HEIGHT = 22;
const ROW_GAP = 10;
const ROWS_BEYOND = 2;

export interface PdfThumbnailsProps {
  pdf: PDFDocumentProxy;
  currentPage: number;
  rotation: number;
  onPick: (page: number) => void;
}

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

export function PdfThumbnails({ pdf, currentPage, rotation, onPick }: PdfThumbnailsProps) {
  const [scroller, setScroller] = useState<HTMLDivElement | null>(null);
  const first = useFirstPageSize(pdf);

  const boxHeight = thumbnailBoxHeight(first, rotation);
  const rows = Math.ceil(pdf.numPages / COLUMNS);
  const virtualizer = useVirtualizer({
    count: rows,
    getScrollElement: () => scroller,
    estimateSize: () => boxHeight + LABEL_HEIGHT + ROW_GAP,
    overscan: ROWS_BEYOND,
    paddingStart: 8,
    paddingEnd: 8,
  });
  useEffect(() => virtualizer.measure(), [boxHeight, virtualizer]);

  // The page being read stays in sight.
  const currentRow = thumbnailRow(currentPage);
  useEffect(() => {
    if (scroller && currentRow < rows) virtualizer.scrollToIndex(currentRow, { align: 'auto' });
  }, [scroller, currentRow, rows, virtualizer]);

  return (
    <div ref={setScroller} className="pdf-thumbnails" role="group" aria-label="Page thumbnails">
      <div className="pdf-thumbnails-column" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((row) => (
          <div key={row.key} className="pdf-thumbnails-row" style={{ height: row.size, transform: `translateY(${row.start}px)` }}>
            {rowPages(row.index, pdf.numPages).map((page) => (
              <button
                key={page}
                type="button"
                className={cn('pdf-thumbnail', page === currentPage && 'is-current')}
                aria-label={`Page ${page}`}
                aria-current={page === currentPage ? 'page' : undefined}
                onClick={() => onPick(page)}
              >
                <span className="pdf-thumbnail-box" style={{ width: THUMB_WIDTH, height: boxHeight }}>
                  <PdfThumbnail pdf={pdf} pageNumber={page} width={THUMB_WIDTH} rotation={rotation} />
                </span>
                <span className="pdf-thumbnail-number">{page}</span>
              </button>
            ))}
          </div>
        ))}
      </div>
    </div>
  );
}
