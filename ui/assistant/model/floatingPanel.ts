export interface Viewport {
  width: number;
  height: number;
}

export interface PanelSize {
  width: number;
  height: number;
}

export const MIN_PANEL = { width: 296, height: 200 } as const;
export const MAX_PANEL = { width: 720, height: 640 } as const;
export const EXPANDED_PANEL = { width: 640, height: 520 } as const;
export const EDGE_MARGIN = 8;
export const MOVE_STEP = 16;
export const MOVE_STEP_FAST = 48;
export const RESIZE_STEP = 24;
export const RESIZE_STEP_FAST = 48;
export const EXPLAIN_PANEL_SIZE = { width: 380, height: 300 } as const;
export const TRANSLATE_PANEL_SIZE = { width: 320, height: 260 } as const;

export const windowViewport = (): Viewport => ({ width: window.innerWidth, height: window.innerHeight });

const clamp = (value: number, low: number, high: number) => Math.min(Math.max(value, low), high);

/** A panel size within the limits: at most 720 × 640 and the window less 32, never below 296 × 200. */
export function clampPanelSize(width: number, height: number, viewport: Viewport = windowViewport()): PanelSize {
  const maxWidth = Math.max(MIN_PANEL.width, Math.min(MAX_PANEL.width, viewport.width - 32));
  const maxHeight = Math.max(MIN_PANEL.height, Math.min(MAX_PANEL.height, viewport.height - 32));
  return {
    width: Math.round(clamp(width, MIN_PANEL.width, maxWidth)),
    height: Math.round(clamp(height, MIN_PANEL.height, maxHeight)),
  };
}

/** A panel's top-left corner kept 8 pixels inside the window; the near edge wins when it cannot fit. */
export function clampPanelPosition(
  left: number,
  top: number,
  width: number,
  height: number,
  viewport: Viewport = windowViewport(),
): { left: number; top: number } {
  return {
    left: Math.max(EDGE_MARGIN, Math.min(left, viewport.width - EDGE_MARGIN - width)),
    top: Math.max(EDGE_MARGIN, Math.min(top, viewport.height - EDGE_MARGIN - height)),
  };
}

/** The move of an arrow key, or null for any other key. */
export function arrowStep(key: string, step: number): { dx: number; dy: number } | null {
  switch (key) {
    case 'ArrowLeft':
      return { dx: -step, dy: 0 };
    case 'ArrowRight':
      return { dx: step, dy: 0 };
    case 'ArrowUp':
      return { dx: 0, dy: -step };
    case 'ArrowDown':
      return { dx: 0, dy: step };
    default:
      return null;
  }
}
