import { useCallback, useEffect, useRef, useState } from 'react';
import { CanvasHistory, type HistoryEntry, type HistoryState } from './model/history';

/**
 * One `CanvasHistory` for a canvas, emptied when first shown and whenever the notebook changes. An error
 * thrown by an action goes to `onError` and the call answers false.
 */
export function useCanvasHistory(notebookId: string, onError: (error: unknown) => void) {
  const history = useRef<CanvasHistory>(null);
  if (history.current === null) history.current = new CanvasHistory();
  const [state, setState] = useState<HistoryState>(() => history.current!.state);
  const onErrorRef = useRef(onError);
  onErrorRef.current = onError;

  useEffect(() => {
    history.current!.clear();
    setState(history.current!.state);
  }, [notebookId]);

  const call = useCallback(async (action: (h: CanvasHistory) => Promise<boolean> | boolean) => {
    const h = history.current!;
    const pending = action(h);
    setState(h.state);
    try {
      return await pending;
    } catch (error) {
      onErrorRef.current(error);
      return false;
    } finally {
      setState(h.state);
    }
  }, []);

  const execute = useCallback((entry: HistoryEntry) => call((h) => h.execute(entry)), [call]);
  const recordApplied = useCallback((entry: HistoryEntry) => call((h) => h.recordApplied(entry)), [call]);
  const undo = useCallback(() => call((h) => h.undo()), [call]);
  const redo = useCallback(() => call((h) => h.redo()), [call]);
  return { ...state, execute, recordApplied, undo, redo };
}
