import { type KeyboardEvent, type PointerEvent, useCallback, useEffect, useRef, useState } from 'react';
import {
  MOVE_STEP,
  MOVE_STEP_FAST,
  type PanelSize,
  RESIZE_STEP,
  RESIZE_STEP_FAST,
  EXPANDED_PANEL,
  arrowStep,
  clampPanelPosition,
  clampPanelSize,
} from '../model/floatingPanel';

export interface Offset {
  x: number;
  y: number;
}

export interface FloatingPanelOptions {
  /** The popover content that holds the panel; measured to keep it on screen. */
  content: HTMLElement | null;
  offset: Offset;
  setOffset: (offset: Offset) => void;
  initialSize: PanelSize;
  /** A new value (another selection) puts the panel back where the popover placed it. */
  resetKey: string;
}

interface Handlers {
  onPointerDown: (e: PointerEvent<HTMLElement>) => void;
  onPointerMove: (e: PointerEvent<HTMLElement>) => void;
  onPointerUp: (e: PointerEvent<HTMLElement>) => void;
  onPointerCancel: (e: PointerEvent<HTMLElement>) => void;
  onLostPointerCapture: (e: PointerEvent<HTMLElement>) => void;
  onKeyDown: (e: KeyboardEvent<HTMLElement>) => void;
}

export interface FloatingPanel {
  size: PanelSize;
  expanded: boolean;
  toggleExpanded: () => void;
  resetOffset: () => void;
  move: Handlers;
  resize: Handlers;
}

interface Drag {
  pointerId: number;
  x: number;
  y: number;
  offset: Offset;
  rect: DOMRect;
  size: PanelSize;
}

/** Size, position and the move and resize handles of a panel floating in the selection popover. */
export function useFloatingPanel({ content, offset, setOffset, initialSize, resetKey }: FloatingPanelOptions): FloatingPanel {
  const [size, setSize] = useState<PanelSize>(() => clampPanelSize(initialSize.width, initialSize.height));
  const [expanded, setExpanded] = useState(false);
  const remembered = useRef(size);
  const drag = useRef<Drag | null>(null);
  const latest = useRef({ offset, setOffset, content });
  useEffect(() => {
    latest.current = { offset, setOffset, content };
  });

  // Pulls the panel back inside the window after a size change or a window resize.
  const fit = useCallback(() => {
    setSize((s) => {
      const next = clampPanelSize(s.width, s.height);
      return next.width === s.width && next.height === s.height ? s : next;
    });
    const { content: element, offset: at, setOffset: set } = latest.current;
    if (!element) return;
    const rect = element.getBoundingClientRect();
    const inside = clampPanelPosition(rect.left, rect.top, rect.width, rect.height);
    const dx = inside.left - rect.left;
    const dy = inside.top - rect.top;
    if (dx !== 0 || dy !== 0) set({ x: at.x + dx, y: at.y + dy });
  }, []);

  useEffect(() => {
    const frame = requestAnimationFrame(fit);
    return () => cancelAnimationFrame(frame);
  }, [size, fit]);
  useEffect(() => {
    window.addEventListener('resize', fit);
    return () => window.removeEventListener('resize', fit);
  }, [fit]);

  const [shownKey, setShownKey] = useState(resetKey);
  if (shownKey !== resetKey) {
    setShownKey(resetKey);
    setOffset({ x: 0, y: 0 });
  }

  const moveBy = (dx: number, dy: number, start: Offset, rect: DOMRect) => {
    const wished = clampPanelPosition(rect.left + dx, rect.top + dy, rect.width, rect.height);
    setOffset({ x: start.x + wished.left - rect.left, y: start.y + wished.top - rect.top });
  };
  const resizeTo = (width: number, height: number) => {
    setExpanded(false);
    setSize(clampPanelSize(width, height));
  };

  const begin = (e: PointerEvent<HTMLElement>) => {
    if (e.button !== 0 || !content) return;
    e.preventDefault();
    e.currentTarget.setPointerCapture(e.pointerId);
    drag.current = { pointerId: e.pointerId, x: e.clientX, y: e.clientY, offset, rect: content.getBoundingClientRect(), size };
  };
  const end = (e: PointerEvent<HTMLElement>) => {
    if (drag.current?.pointerId === e.pointerId) drag.current = null;
  };
  const ends = { onPointerUp: end, onPointerCancel: end, onLostPointerCapture: end };

  const move: Handlers = {
    onPointerDown: begin,
    onPointerMove: (e) => {
      const d = drag.current;
      if (d?.pointerId === e.pointerId) moveBy(e.clientX - d.x, e.clientY - d.y, d.offset, d.rect);
    },
    ...ends,
    onKeyDown: (e) => {
      const step = arrowStep(e.key, e.shiftKey ? MOVE_STEP_FAST : MOVE_STEP);
      if (!step || !content) return;
      e.preventDefault();
      moveBy(step.dx, step.dy, offset, content.getBoundingClientRect());
    },
  };

  const resize: Handlers = {
    onPointerDown: begin,
    onPointerMove: (e) => {
      const d = drag.current;
      if (d?.pointerId === e.pointerId) resizeTo(d.size.width + e.clientX - d.x, d.size.height + e.clientY - d.y);
    },
    ...ends,
    onKeyDown: (e) => {
      const step = arrowStep(e.key, e.shiftKey ? RESIZE_STEP_FAST : RESIZE_STEP);
      if (!step) return;
      e.preventDefault();
      resizeTo(size.width + step.dx, size.height + step.dy);
    },
  };

  const toggleExpanded = () => {
    if (expanded) {
      setSize(clampPanelSize(remembered.current.width, remembered.current.height));
    } else {
      remembered.current = size;
      setSize(clampPanelSize(EXPANDED_PANEL.width, EXPANDED_PANEL.height));
    }
    setExpanded(!expanded);
  };

  return { size, expanded, toggleExpanded, resetOffset: () => setOffset({ x: 0, y: 0 }), move, resize };
}
