import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { useShown } from './canvas/shownStore';
import { CanvasHistory } from './model/history';
import { useCanvasHistory } from './useCanvasHistory';

const entry = (label: string, apply: () => Promise<void> = async () => {}) => ({ label, apply, revert: async () => {} });

/** The history's actions with the state it shows, as the undo and redo buttons read it. */
function useShownHistory(...args: Parameters<typeof useCanvasHistory>) {
  const history = useCanvasHistory(...args);
  return { ...useShown(history.shown), ...history };
}

describe('useCanvasHistory', () => {
  it('an action starting and ending changes what the buttons show, not the canvas that holds the history', async () => {
    let renders = 0;
    const { result } = renderHook(() => {
      renders += 1;
      return useCanvasHistory('nb', vi.fn());
    });
    const before = renders;
    let finish = () => {};
    const busy: boolean[] = [];
    const stop = result.current.shown.subscribe(() => busy.push(result.current.shown.get().busy));
    act(() => void result.current.execute(entry('Move card', () => new Promise<void>((resolve) => (finish = resolve)))));
    await act(async () => finish());
    expect([busy[0], busy.at(-1)]).toEqual([true, false]);
    expect(result.current.shown.get()).toMatchObject({ canUndo: true, undoLabel: 'Move card' });
    expect(renders).toBe(before);
    stop();
  });

  it('publishes the state, reports a failing action to its error callback and answers false', async () => {
    const onError = vi.fn();
    const { result } = renderHook(() => useShownHistory('nb', onError));
    await act(async () => {
      expect(await result.current.execute(entry('Move card'))).toBe(true);
    });
    expect(result.current).toMatchObject({ canUndo: true, undoLabel: 'Move card', busy: false });
    const failure = new Error('card not found');
    await act(async () => {
      expect(await result.current.execute(entry('Broken', () => Promise.reject(failure)))).toBe(false);
    });
    expect(onError).toHaveBeenCalledWith(failure);
    expect(result.current.undoLabel).toBe('Move card');
  });

  it('empties the history when the notebook changes', async () => {
    const { result, rerender } = renderHook(({ id }) => useShownHistory(id, vi.fn()), { initialProps: { id: 'one' } });
    await act(async () => {
      await result.current.execute(entry('Move card'));
    });
    expect(result.current.canUndo).toBe(true);
    rerender({ id: 'two' });
    expect(result.current).toMatchObject({ canUndo: false, canRedo: false, undoLabel: null });
  });

  it('a history the workspace keeps outlives the canvas: shown again it can still undo, also what ended meanwhile', async () => {
    const kept = new CanvasHistory();
    const first = renderHook(() => useShownHistory('nb', vi.fn(), kept));
    await act(async () => {
      await first.result.current.execute(entry('Move card'));
    });
    let finish = () => {};
    const slow = entry('Reparent card', () => new Promise<void>((resolve) => (finish = resolve)));
    act(() => void first.result.current.execute(slow));
    first.unmount();

    const again = renderHook(() => useShownHistory('nb', vi.fn(), kept));
    expect(again.result.current).toMatchObject({ canUndo: true, undoLabel: 'Move card', busy: true });
    await act(async () => finish());
    expect(again.result.current).toMatchObject({ undoLabel: 'Reparent card', busy: false });
    await act(async () => {
      expect(await again.result.current.undo()).toBe(true);
    });
    expect(again.result.current).toMatchObject({ undoLabel: 'Move card', redoLabel: 'Reparent card' });
  });

  it('a kept history is emptied when the notebook changes under the canvas', async () => {
    const kept = new CanvasHistory();
    const { result, rerender } = renderHook(({ id }) => useShownHistory(id, vi.fn(), kept), { initialProps: { id: 'one' } });
    await act(async () => {
      await result.current.execute(entry('Move card'));
    });
    rerender({ id: 'two' });
    expect(result.current.canUndo).toBe(false);
  });
});
