// Area and lasso capture over the page viewer. Stable for the reader pane: the props below,
// `CapturedRegion` (region.ts) and `captureRegionImage` / `renderRegionPng` for the PNG.
import { useCallback, useEffect, useReducer, useRef, useState, type RefObject } from 'react';
import './regionCapture.css';
import { boxFromPoints, HANDLES, handlePoint, lassoTakes, resizeBox, type Box, type Handle, type Point } from './captureGeometry';
import { lassoCapture, pageAt, rectCapture, regionPage, screenBox, type CaptureMode, type CapturedRegion } from './region';

export interface RegionCaptureProps {
  /** The reader pane's element, which holds the page elements. */
  containerRef: RefObject<HTMLElement | null>;
  mode: CaptureMode;
  region: CapturedRegion | null;
  /** A new region, or null to drop the current one. */
  onRegion: (region: CapturedRegion | null) => void;
  /** Leave capture mode. */
  onCancel: () => void;
}

type Drag =
  | { kind: 'rect'; page: HTMLElement; from: Point; to: Point }
  | { kind: 'lasso'; page: HTMLElement; points: Point[] }
  | { kind: 'resize'; page: HTMLElement; handle: Handle; box: Box };

const HANDLE_SIZE = 10;

/** The region's box and outline on screen now, from its page's current box. */
function regionOnScreen(container: HTMLElement | null, region: CapturedRegion | null) {
  const page = container && region ? regionPage(container, region) : null;
  if (!page || !region) return null;
  const b = screenBox(page);
  const pw = b.right - b.left;
  const ph = b.bottom - b.top;
  const box: Box = {
    left: b.left + region.rect.x * pw,
    top: b.top + region.rect.y * ph,
    right: b.left + (region.rect.x + region.rect.w) * pw,
    bottom: b.top + (region.rect.y + region.rect.h) * ph,
  };
  const outline = region.polygon?.map((p) => ({ x: b.left + p.x * pw, y: b.top + p.y * ph }));
  return { page, box, outline };
}

const outlinePath = (points: readonly Point[]) => points.map((p) => `${p.x},${p.y}`).join(' ');

export function RegionCapture({ containerRef, mode, region, onRegion, onCancel }: RegionCaptureProps) {
  const [drag, setDrag] = useState<Drag | null>(null);
  const dragRef = useRef<Drag | null>(null);
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const overlayRef = useRef<HTMLDivElement>(null);

  const setDragBoth = useCallback((next: Drag | null) => {
    dragRef.current = next;
    setDrag(next);
  }, []);

  // The marks follow their page when the pane scrolls or the window resizes.
  useEffect(() => {
    const container = containerRef.current;
    container?.addEventListener('scroll', redraw, { capture: true, passive: true });
    window.addEventListener('resize', redraw);
    return () => {
      container?.removeEventListener('scroll', redraw, { capture: true });
      window.removeEventListener('resize', redraw);
    };
  }, [containerRef]);

  const handlers = useRef({ onRegion, onCancel });
  handlers.current = { onRegion, onCancel };

  useEffect(() => {
    const onMove = (event: MouseEvent) => {
      const current = dragRef.current;
      if (!current) return;
      const p = { x: event.clientX, y: event.clientY };
      if (current.kind === 'rect') setDragBoth({ ...current, to: p });
      else if (current.kind === 'lasso') {
        if (lassoTakes(current.points[current.points.length - 1], p)) setDragBoth({ ...current, points: [...current.points, p] });
      } else setDragBoth({ ...current, box: resizeBox(current.box, current.handle, p) });
    };
    const onUp = () => {
      const current = dragRef.current;
      if (!current) return;
      setDragBoth(null);
      const next =
        current.kind === 'lasso'
          ? lassoCapture(current.page, current.points)
          : rectCapture(current.page, current.kind === 'rect' ? boxFromPoints(current.from, current.to) : current.box);
      if (next) handlers.current.onRegion(next);
      else if (current.kind !== 'resize') handlers.current.onCancel();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      if (dragRef.current) setDragBoth(null);
      else handlers.current.onCancel();
    };
    window.addEventListener('mousemove', onMove);
    window.addEventListener('mouseup', onUp);
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('mouseup', onUp);
      window.removeEventListener('keydown', onKey);
    };
  }, [setDragBoth]);

  const onMouseDown = (event: React.MouseEvent) => {
    const container = containerRef.current;
    if (event.button !== 0 || !container) return;
    const overlay = overlayRef.current;
    // Look through the overlay for the page under the pointer.
    if (overlay) overlay.style.pointerEvents = 'none';
    const page = pageAt(container, event.clientX, event.clientY);
    if (overlay) overlay.style.pointerEvents = '';
    if (!page) return;
    event.preventDefault();
    onRegion(null);
    const p = { x: event.clientX, y: event.clientY };
    setDragBoth(mode === 'rect' ? { kind: 'rect', page, from: p, to: p } : { kind: 'lasso', page, points: [p] });
  };

  // Wheel turns go on to the page column underneath.
  const onWheel = (event: React.WheelEvent) => {
    const scroller = containerRef.current?.querySelector('.pdf-viewer') ?? containerRef.current;
    scroller?.scrollBy({ top: event.deltaY, left: event.deltaX });
  };

  const shown = regionOnScreen(containerRef.current, region);
  const dragBox = drag?.kind === 'rect' ? boxFromPoints(drag.from, drag.to) : drag?.kind === 'resize' ? drag.box : null;
  const box = dragBox ?? (!drag && shown && !shown.outline ? shown.box : null);
  const outline = drag?.kind === 'lasso' ? (drag.points.length > 1 ? drag.points : null) : !drag ? (shown?.outline ?? null) : null;

  return (
    <div ref={overlayRef} className="region-capture" data-mode={mode} onMouseDown={onMouseDown} onWheel={onWheel}>
      {box && (
        <div
          className="region-capture-box"
          style={{ left: box.left, top: box.top, width: box.right - box.left, height: box.bottom - box.top }}
        />
      )}
      {outline && (
        <svg className="region-capture-outline" aria-hidden="true">
          <polygon points={outlinePath(outline)} />
        </svg>
      )}
      {!drag &&
        shown &&
        !shown.outline &&
        HANDLES.map(({ handle, cursor }) => {
          const at = handlePoint(shown.box, handle);
          return (
            <button
              key={handle}
              type="button"
              className="region-capture-handle"
              aria-label={`Resize capture (${handle})`}
              style={{ left: at.x - HANDLE_SIZE / 2, top: at.y - HANDLE_SIZE / 2, cursor }}
              onMouseDown={(event) => {
                event.preventDefault();
                event.stopPropagation();
                setDragBoth({ kind: 'resize', page: shown.page, handle, box: shown.box });
              }}
            />
          );
        })}
    </div>
  );
}
