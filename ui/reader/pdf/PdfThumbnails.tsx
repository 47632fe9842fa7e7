// The sidebar's page thumbnails: a virtual grid of small pages, only the rows near the view drawn.
import { useVirtualizer } from '@tanstack/react-virtual';
import type { PDFDocumentProxy } from 'pdfjs-dist';
import { useEffect, useState } from 'react';
import { cn } from '../../kit/model/cn';
import { PdfThumbnail } from './PdfThumbnail';
import { useFirstPageSize } from './useFirstPageSize';
import { COLUMNS, LABEL_HEIGHT, ROW_GAP, ROWS_BEYOND, rowPages, THUMB_WIDTH, thumbnailBoxHeight, thumbnailRow } from './thumbnailGrid';

export interface PdfThumbnailsProps {
  pdf: PDFDocumentProxy;
  currentPage: number;
  rotation: number;
  onPick: (page: number) => void;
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
    <div ref={setScroller} className="pdf-thumbnails kit-still-scroll" role="group" aria-label="Page thumbnails">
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
