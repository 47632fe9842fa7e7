import { useCallback, useEffect, useRef } from 'react';
import { type ShownStore, useShownStore } from './canvas/shownStore';
import { CanvasHistory, type HistoryEntry, type HistoryState } from './model/history';

/**
 * The `CanvasHistory` of a canvas. Without `kept` the canvas has its own, emptied when first shown and
 * whenever the notebook changes. With `kept` (the history the workspace holds for the open notebook,
 * which outlives the canvas across tab and view switches) the canvas takes it as it is and empties it
 * only when the notebook changes under it. An error thrown by an action goes to `onError` and the call
 * answers false. The state is held in `shown`, read only by what shows it (the undo and redo buttons,
 * what an action in flight disables): an action starting and ending does not draw the map again.
 */
export function useCanvasHistory(notebookId: string, onError: (error: unknown) => void, kept?: CanvasHistory) {
  const own = useRef<CanvasHistory>(null);
  if (kept === undefined && own.current === null) own.current = new CanvasHistory();
  const history = kept ?? own.current!;
  const historyRef = useRef(history);
  historyRef.current = history;
  const shown: ShownStore<HistoryState> = useShownStore(() => history.state);
  // Published only when a field changed: the history tells of some steps that change none.
  const publish = useCallback(() => {
    const next = history.state;
    const now = shown.get();
    if ((Object.keys(next) as Array<keyof HistoryState>).some((k) => next[k] !== now[k])) shown.set(next);
  }, [history, shown]);
  const onErrorRef = useRef(onError);
  onErrorRef.current = onError;

  // The notebook the history holds entries for; a kept history already belongs to this one.
  const shownFor = useRef<string | null>(kept === undefined ? null : notebookId);
  useEffect(() => {
    if (shownFor.current !== notebookId) history.clear();
    shownFor.current = notebookId;
    publish();
  }, [notebookId, history, publish]);
  // Every change is published, also the end of an action a canvas shown before this one started.
  useEffect(() => history.subscribe(publish), [history, publish]);

  const call = useCallback(async (action: (h: CanvasHistory) => Promise<boolean> | boolean) => {
    try {
      return await action(historyRef.current);
    } catch (error) {
      onErrorRef.current(error);
      return false;
    }
  }, []);

  const execute = useCallback((entry: HistoryEntry) => call((h) => h.execute(entry)), [call]);
  const recordApplied = useCallback((entry: HistoryEntry) => call((h) => h.recordApplied(entry)), [call]);
  const undo = useCallback(() => call((h) => h.undo()), [call]);
  const redo = useCallback(() => call((h) => h.redo()), [call]);
  return { shown, execute, recordApplied, undo, redo };
}
