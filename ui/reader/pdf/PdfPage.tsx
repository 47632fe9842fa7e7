import type { PDFDocumentProxy } from 'pdfjs-dist';
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { drawPage, releaseCanvas } from '../../books/drawPage';
import { stepGate, type StepGate } from './stepGate';
import { installSelectionAids } from './textLayerAids';

export interface PdfPageProps {
  pdf: PDFDocumentProxy;
  pageNumber: number;
  /** CSS px. */
  width: number;
  /** Minimum height in CSS px (the slot estimate). */
  height: number;
  rotation: number;
  toneFilter: string | null;
  overlay?: ReactNode;
  /**
   * Whether the page may start drawing at this width and rotation; once started it goes on, as far
   * as `mayPaint` lets it.
   */
  mayDraw?: boolean;
  /** Whether a started drawing may paint on; while false it waits between slices of its painting. */
  mayPaint?: boolean;
  /**
   * Told the width and rotation (`drawKey`) the page has settled at, painted or failed to draw,
   * and null when it leaves the list.
   */
  onSettled?: (pageNumber: number, key: string | null) => void;
}

/** The width and rotation a page is drawn at, as `onSettled` reports them. */
export const drawKey = (width: number, rotation: number) => `${width}:${rotation}`;

/** One page: its canvas, the pane's overlay and the text layer, drawn while it is mounted. */
export function PdfPage({ pdf, pageNumber, width, height, rotation, toneFilter, overlay, mayDraw = true, mayPaint = true, onSettled }: PdfPageProps) {
  const pageRef = useRef<HTMLDivElement>(null);
  const settledRef = useRef(onSettled);
  settledRef.current = onSettled;
  // Leave to draw is kept for the width and rotation it was given at.
  const key = drawKey(width, rotation);
  const [granted, setGranted] = useState<string | null>(null);
  if (mayDraw && granted !== key) setGranted(key);
  const go = granted === key || mayDraw;
  const textRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  // The shape (height over width) and rotation of the drawing shown.
  const shownRef = useRef({ aspect: 0, rotation: 0 });
  const filterRef = useRef(toneFilter);
  filterRef.current = toneFilter;
  const paintRef = useRef(mayPaint);
  paintRef.current = mayPaint;
  const gateRef = useRef<StepGate | null>(null);

  useEffect(() => gateRef.current?.setOpen(mayPaint), [mayPaint]);

  useEffect(() => {
    const element = pageRef.current;
    const textLayer = textRef.current;
    if (!element || !textLayer || width <= 0 || !go) return;
    const settled = () => settledRef.current?.(pageNumber, drawKey(width, rotation));
    let removeAids: (() => void) | null = null;
    let wanted = true;
    const gate = stepGate(paintRef.current);
    gateRef.current = gate;
    const show = (canvas: HTMLCanvasElement, viewport: { width: number; height: number }) => {
      shownRef.current = { aspect: viewport.height / viewport.width, rotation };
      canvas.style.filter = filterRef.current ?? '';
      const old = canvasRef.current;
      if (old) {
        old.replaceWith(canvas);
        releaseCanvas(old);
      } else element.prepend(canvas);
      canvasRef.current = canvas;
      settled();
    };
    const drawing = drawPage(pdf, pageNumber, width, rotation, textLayer, show, gate.pass);
    drawing.done.then(
      () => {
        if (wanted) removeAids = installSelectionAids(textLayer);
      },
      () => {
        // A page that fails to draw stays blank; the pages after it draw all the same.
        if (wanted) settled();
      },
    );
    return () => {
      wanted = false;
      if (gateRef.current === gate) gateRef.current = null;
      removeAids?.();
      drawing.cancel();
      textLayer.replaceChildren();
    };
  }, [pdf, pageNumber, width, rotation, go]);

  useEffect(() => {
    if (canvasRef.current) canvasRef.current.style.filter = toneFilter ?? '';
  }, [toneFilter]);

  // Until the page is drawn again at a new width or rotation, the drawing shown takes the size the
  // new one will have, so the page's box (and the list's layout under the reader) is right from
  // the first frame and does not change again when the drawing arrives. Turned, it is hidden.
  useLayoutEffect(() => {
    const canvas = canvasRef.current;
    const shown = shownRef.current;
    if (!canvas || width <= 0) return;
    const quarter = (((rotation - shown.rotation) % 180) + 180) % 180 === 90;
    canvas.style.width = `${Math.round(width)}px`;
    canvas.style.height = `${Math.round(width * (quarter ? 1 / shown.aspect : shown.aspect))}px`;
    canvas.style.visibility = rotation === shown.rotation ? '' : 'hidden';
  }, [width, rotation]);

  // When the page leaves the list its canvas goes, and pdf.js drops the page's drawing data
  // (it keeps it while another drawing of the page, a thumbnail, still runs).
  const pageRefs = useRef({ pdf, pageNumber });
  pageRefs.current = { pdf, pageNumber };
  useEffect(
    () => () => {
      const canvas = canvasRef.current;
      if (canvas) {
        canvas.remove();
        releaseCanvas(canvas);
        canvasRef.current = null;
      }
      const { pdf: document, pageNumber: number } = pageRefs.current;
      settledRef.current?.(number, null);
      document.getPage(number).then(
        (page) => page.cleanup(),
        () => {},
      );
    },
    [],
  );

  return (
    <div ref={pageRef} className="pdf-page" data-page={pageNumber} style={{ width, minHeight: height }}>
      <div className="pdf-page-overlay">{overlay}</div>
      <div ref={textRef} className="textLayer" />
    </div>
  );
}
