import type { PDFDocumentProxy } from 'pdfjs-dist';
import { useEffect, useState } from 'react';
import type { PageSize } from './viewGeometry';

/**
 * The first page's size in points, unturned (its own /Rotate entry is not applied either: pages are
 * drawn at the viewer's rotation alone); null until it is known or for a document without one.
 */
export function useFirstPageSize(pdf: PDFDocumentProxy): PageSize | null {
  const [size, setSize] = useState<PageSize | null>(null);
  useEffect(() => {
    let live = true;
    setSize(null);
    pdf.getPage(1).then(
      (page) => {
        const v = page.getViewport({ scale: 1, rotation: 0 });
        if (live) setSize({ width: v.width, height: v.height });
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [pdf]);
  return size;
}
