import { describe, expect, it } from 'vitest';
import { arrowStep, clampPanelPosition, clampPanelSize } from './floatingPanel';

describe('clampPanelSize', () => {
  it.each([
    { name: 'within limits', w: 380, h: 300, vw: 1280, vh: 800, want: { width: 380, height: 300 } },
    { name: 'beyond the maximum', w: 900, h: 900, vw: 1920, vh: 1080, want: { width: 720, height: 640 } },
    { name: 'a small window less 32', w: 700, h: 600, vw: 600, vh: 500, want: { width: 568, height: 468 } },
    { name: 'never below the minimum', w: 10, h: 10, vw: 200, vh: 150, want: { width: 296, height: 200 } },
    { name: 'rounded to pixels', w: 300.6, h: 210.2, vw: 1280, vh: 800, want: { width: 301, height: 210 } },
  ])('$name', ({ w, h, vw, vh, want }) => {
    expect(clampPanelSize(w, h, { width: vw, height: vh })).toEqual(want);
  });
});

describe('clampPanelPosition', () => {
  const viewport = { width: 1000, height: 700 };
  it.each([
    { name: 'inside stays', left: 100, top: 100, want: { left: 100, top: 100 } },
    { name: 'beyond the right and bottom stop 8 from the edge', left: 900, top: 650, want: { left: 692, top: 392 } },
    { name: 'beyond the left and top', left: -50, top: -3, want: { left: 8, top: 8 } },
  ])('$name', ({ left, top, want }) => {
    expect(clampPanelPosition(left, top, 300, 300, viewport)).toEqual(want);
  });

  it('keeps the near edge when the panel is larger than the window', () => {
    expect(clampPanelPosition(50, 50, 1200, 800, viewport)).toEqual({ left: 8, top: 8 });
  });
});

describe('arrowStep', () => {
  it.each([
    { key: 'ArrowLeft', want: { dx: -16, dy: 0 } },
    { key: 'ArrowDown', want: { dx: 0, dy: 16 } },
    { key: 'Enter', want: null },
  ])('$key', ({ key, want }) => {
    expect(arrowStep(key, 16)).toEqual(want);
  });
});
