// What the workspace keeps of the open notebook's map while its canvas is not shown (another study tab,
// the reader alone): the undo history, the camera and the context the history's entries read when they
// run. The canvas is unmounted meanwhile, so a hidden map costs no layout or drawing; shown again, it
// carries on from here. Another notebook gets a new session.
import { useMemo } from 'react';
import type { Size, Viewport } from '../model/camera';
import { CanvasHistory } from '../model/history';
import type { EditContext } from './useMapEdits';

/** The camera as it was last seen, with the size of the pane it was seen in. */
export interface KeptCamera {
  viewport: Viewport;
  pane: Size;
}

export class MapSession {
  readonly notebookId: string;
  readonly history = new CanvasHistory();
  camera: KeptCamera | null = null;
  /** The shown canvas's context: an entry recorded by an earlier canvas acts on the one shown now. */
  readonly context: { current: (() => EditContext) | null } = { current: null };

  constructor(notebookId: string) {
    this.notebookId = notebookId;
  }
}

/** One map session per notebook, for as long as the workspace shows that notebook. */
export function useMapSession(notebookId: string): MapSession {
  return useMemo(() => new MapSession(notebookId), [notebookId]);
}
