import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Card } from '../../shell/bridge/types';
import { useReaderJumps } from './useReaderJumps';

const card = { id: 'k1' } as Card;

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('useReaderJumps', () => {
  it('holds a jump after a document switch until the new reader registers', () => {
    const { result, rerender } = renderHook(({ active }) => useReaderJumps(active), { initialProps: { active: 'd1' } });
    const oldJump = vi.fn();
    const newJump = vi.fn();
    act(() => result.current.register('d1', { card: oldJump }));
    rerender({ active: 'd2' });
    act(() => result.current.request('d2', { kind: 'card', card }, true));
    act(() => result.current.unregister('d1'));
    act(() => vi.advanceTimersByTime(2000));
    expect(oldJump).not.toHaveBeenCalled();
    act(() => result.current.register('d2', { card: newJump }));
    expect(newJump).toHaveBeenCalledExactlyOnceWith(card);
    expect(oldJump).not.toHaveBeenCalled();
  });

  it('keeps the delay even when the new reader registers at once', () => {
    const { result } = renderHook(() => useReaderJumps('d2'));
    const jump = vi.fn();
    act(() => result.current.request('d2', { kind: 'page', page: 7 }, true));
    act(() => result.current.register('d2', { page: jump }));
    act(() => vi.advanceTimersByTime(399));
    expect(jump).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(jump).toHaveBeenCalledExactlyOnceWith(7);
  });

  it('never calls an unmounted reader and drops a jump whose document is no longer active', () => {
    const { result, rerender } = renderHook(({ active }) => useReaderJumps(active), { initialProps: { active: 'd1' } });
    const jump = vi.fn();
    act(() => result.current.register('d1', { card: jump }));
    act(() => result.current.unregister('d1'));
    act(() => result.current.request('d1', { kind: 'card', card }, false));
    rerender({ active: 'd3' });
    rerender({ active: 'd1' });
    act(() => result.current.register('d1', { card: jump }));
    act(() => vi.advanceTimersByTime(1000));
    expect(jump).not.toHaveBeenCalled();
  });

  it('jumps at once within the active document', () => {
    const { result } = renderHook(() => useReaderJumps('d1'));
    const jump = vi.fn();
    act(() => result.current.register('d1', { card: jump }));
    act(() => result.current.request('d1', { kind: 'card', card }, false));
    expect(jump).toHaveBeenCalledExactlyOnceWith(card);
  });
});
