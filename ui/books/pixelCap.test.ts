import { describe, expect, it } from 'vitest';
import { cappedCanvasSize, MAX_CANVAS_PIXELS } from './pixelCap';

describe('cappedCanvasSize', () => {
  it.each([
    // css width, css height, ratio, expected width, height
    { w: 800, h: 1035, r: 1, width: 800, height: 1035 },
    { w: 800, h: 1035, r: 2, width: 1600, height: 2070 },
    { w: 800.7, h: 1035.9, r: 1.5, width: 1201, height: 1553 },
    { w: 100, h: 100, r: 0, width: 100, height: 100 },
    { w: 100, h: 100, r: Number.NaN, width: 100, height: 100 },
  ])('draws $w x $h at ratio $r as $width x $height', ({ w, h, r, width, height }) => {
    expect(cappedCanvasSize(w, h, r)).toMatchObject({ width, height });
  });

  it.each([
    // zoom 4 on a wide pane: a 612 x 792 page 5,600 CSS px wide at device ratio 2
    { w: 5600, h: 7247, r: 2 },
    { w: 4096, h: 4096, r: 1.01 },
    { w: 20000, h: 300, r: 3 },
    { w: 3000, h: 3000, r: 8 },
  ])('keeps $w x $h at ratio $r under the cap and keeps the proportions', ({ w, h, r }) => {
    const size = cappedCanvasSize(w, h, r);
    expect(size.width * size.height).toBeLessThanOrEqual(MAX_CANVAS_PIXELS);
    // Close to the cap, not far under it.
    expect(size.width * size.height).toBeGreaterThan(MAX_CANVAS_PIXELS * 0.99);
    expect(size.ratio).toBeLessThan(r);
    // Both sides scaled by the same ratio, floored.
    expect(Math.abs(size.width - w * size.ratio)).toBeLessThanOrEqual(1);
    expect(Math.abs(size.height - h * size.ratio)).toBeLessThanOrEqual(1);
  });

  it('uses a smaller cap when given', () => {
    const size = cappedCanvasSize(1000, 1000, 1, 10_000);
    expect(size).toMatchObject({ width: 100, height: 100 });
    expect(size.ratio).toBeCloseTo(0.1, 6);
  });

  it('gives at least one pixel for an empty drawing', () => {
    expect(cappedCanvasSize(0, 500, 2)).toMatchObject({ width: 1, height: 1 });
  });
});
