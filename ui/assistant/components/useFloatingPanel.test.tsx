import { act, renderHook, waitFor } from '@testing-library/react';
import type { KeyboardEvent, PointerEvent } from 'react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { EXPLAIN_PANEL_SIZE } from '../model/floatingPanel';
import { type Offset, useFloatingPanel } from './useFloatingPanel';

// Where the popover placed the panel before any offset.
const placed = { left: 100, top: 100 };

function setWindow(width: number, height: number) {
  Object.defineProperty(window, 'innerWidth', { value: width, configurable: true });
  Object.defineProperty(window, 'innerHeight', { value: height, configurable: true });
}

/** The hook over a panel element whose box follows the offset and the size, as the popover's does. */
function mount() {
  const content = document.createElement('div');
  const hook = renderHook(() => {
    const [offset, setOffset] = useState<Offset>({ x: 0, y: 0 });
    const panel = useFloatingPanel({ content, offset, setOffset, initialSize: EXPLAIN_PANEL_SIZE, resetKey: 'a' });
    return { offset, panel };
  });
  const box = () => {
    const { offset, panel } = hook.result.current;
    const left = placed.left + offset.x;
    const top = placed.top + offset.y;
    return { left, top, width: panel.size.width, height: panel.size.height, right: left + panel.size.width, bottom: top + panel.size.height };
  };
  content.getBoundingClientRect = () => ({ ...box(), x: box().left, y: box().top, toJSON: () => ({}) });
  return { hook, box, panel: () => hook.result.current.panel };
}

const pointer = (x: number, y: number) =>
  ({ button: 0, pointerId: 1, clientX: x, clientY: y, preventDefault: () => {}, currentTarget: { setPointerCapture: () => {} } }) as unknown as PointerEvent<HTMLElement>;
const key = (name: string, shiftKey = false) => ({ key: name, shiftKey, preventDefault: () => {} }) as unknown as KeyboardEvent<HTMLElement>;

beforeEach(() => setWindow(1280, 800));
afterEach(() => setWindow(1024, 768));

describe('useFloatingPanel', () => {
  it.each([
    { name: 'right and down', to: [5000, 5000], want: { left: 1280 - 8 - 380, top: 800 - 8 - 300 } },
    { name: 'left and up', to: [-5000, -5000], want: { left: 8, top: 8 } },
  ])('stops a drag beyond the window 8 px from its edge: $name', ({ to, want }) => {
    const { box, panel } = mount();
    act(() => panel().move.onPointerDown(pointer(200, 200)));
    act(() => panel().move.onPointerMove(pointer(to[0]!, to[1]!)));
    expect(box()).toMatchObject(want);
    act(() => panel().move.onPointerUp(pointer(to[0]!, to[1]!)));
    act(() => panel().move.onPointerMove(pointer(200, 200)));
    expect(box()).toMatchObject(want);
  });

  it('moves by 16 px per arrow key and 48 with Shift, and not past the edge', () => {
    const { box, panel } = mount();
    act(() => panel().move.onKeyDown(key('ArrowRight')));
    expect(box()).toMatchObject({ left: 116, top: 100 });
    act(() => panel().move.onKeyDown(key('ArrowUp', true)));
    expect(box()).toMatchObject({ left: 116, top: 52 });
    act(() => panel().move.onKeyDown(key('ArrowUp', true)));
    expect(box().top).toBe(8);
  });

  it.each([
    { width: 400, height: 300, size: { width: 368, height: 268 } },
    { width: 320, height: 220, size: { width: 296, height: 200 } },
  ])('pulls the panel inside a window shrunk to $width × $height and shrinks it to fit', async ({ width, height, size }) => {
    const { box, panel } = mount();
    setWindow(width, height);
    act(() => window.dispatchEvent(new Event('resize')));
    await waitFor(() => expect(panel().size).toEqual(size));
    await waitFor(() => {
      expect(box().left).toBeGreaterThanOrEqual(8);
      expect(box().top).toBeGreaterThanOrEqual(8);
      expect(box().right).toBeLessThanOrEqual(Math.max(width - 8, 8 + size.width));
      expect(box().bottom).toBeLessThanOrEqual(Math.max(height - 8, 8 + size.height));
    });
  });

  it('expands from the size a resize left and restores that size', () => {
    const { panel } = mount();
    act(() => panel().toggleExpanded());
    expect(panel()).toMatchObject({ expanded: true, size: { width: 640, height: 520 } });
    act(() => panel().resize.onKeyDown(key('ArrowRight')));
    expect(panel()).toMatchObject({ expanded: false, size: { width: 664, height: 520 } });
    act(() => panel().toggleExpanded());
    expect(panel()).toMatchObject({ expanded: true, size: { width: 640, height: 520 } });
    act(() => panel().toggleExpanded());
    expect(panel()).toMatchObject({ expanded: false, size: { width: 664, height: 520 } });
  });

  it('resizes by keys in steps of 24 (48 with Shift) and by pointer down to the minimum', () => {
    const { panel } = mount();
    act(() => panel().resize.onKeyDown(key('ArrowDown')));
    act(() => panel().resize.onKeyDown(key('ArrowLeft', true)));
    expect(panel().size).toEqual({ width: 332, height: 324 });
    act(() => panel().resize.onPointerDown(pointer(500, 500)));
    act(() => panel().resize.onPointerMove(pointer(-500, -500)));
    expect(panel().size).toEqual({ width: 296, height: 200 });
  });
});
