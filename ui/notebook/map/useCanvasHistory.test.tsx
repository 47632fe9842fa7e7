import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { useCanvasHistory } from './useCanvasHistory';

const entry = (label: string, apply: () => Promise<void> = async () => {}) => ({ label, apply, revert: async () => {} });

describe('useCanvasHistory', () => {
  it('publishes the state, reports a failing action to its error callback and answers false', async () => {
    const onError = vi.fn();
    const { result } = renderHook(() => useCanvasHistory('nb', onError));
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
    const { result, rerender } = renderHook(({ id }) => useCanvasHistory(id, vi.fn()), { initialProps: { id: 'one' } });
    await act(async () => {
      await result.current.execute(entry('Move card'));
    });
    expect(result.current.canUndo).toBe(true);
    rerender({ id: 'two' });
    expect(result.current).toMatchObject({ canUndo: false, canRedo: false, undoLabel: null });
  });
});
