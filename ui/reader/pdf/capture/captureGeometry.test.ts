import { describe, expect, it } from 'vitest';
import { imagePlan, insidePolygon, lassoRegion, lassoTakes, rectRegion, regionCovers, regionText, resizeBox, simplify } from './captureGeometry';

const page = { left: 100, top: 100, right: 500, bottom: 600 }; // 400 x 500

describe('rectRegion', () => {
  it('makes the cut box relative to the page and puts the popover under its middle, clear of the box', () => {
    const region = rectRegion({ left: 80, top: 150, right: 300, bottom: 350 }, page);
    expect(region).toEqual({
      rect: { x: 0, y: 0.1, w: 0.5, h: 0.4 },
      popoverAt: { x: 200, y: 350 },
      onScreen: { left: 100, top: 150, right: 300, bottom: 350 },
    });
  });

  it.each([
    { name: '7 px wide', box: { left: 200, top: 200, right: 207, bottom: 300 }, some: false },
    { name: '8 px each way', box: { left: 200, top: 200, right: 208, bottom: 208 }, some: true },
    { name: 'wide but cut to 5 px at the edge', box: { left: 495, top: 200, right: 900, bottom: 300 }, some: false },
    { name: 'beside the page', box: { left: 0, top: 200, right: 90, bottom: 300 }, some: false },
  ])('$name', ({ box, some }) => {
    expect(rectRegion(box, page) !== null).toBe(some);
  });

  it('gives nothing on a page without area', () => {
    expect(rectRegion({ left: 0, top: 0, right: 50, bottom: 50 }, { left: 0, top: 0, right: 0, bottom: 100 })).toBeNull();
  });
});

describe('resizeBox and lassoTakes', () => {
  const box = { left: 10, top: 10, right: 50, bottom: 40 };
  it.each([
    { handle: 'e', p: { x: 80, y: 0 }, out: { left: 10, top: 10, right: 80, bottom: 40 } },
    { handle: 'nw', p: { x: 20, y: 30 }, out: { left: 20, top: 30, right: 50, bottom: 40 } },
    // Dragged past the opposite edge: the edges swap.
    { handle: 'w', p: { x: 70, y: 0 }, out: { left: 50, top: 10, right: 70, bottom: 40 } },
    { handle: 's', p: { x: 0, y: 0 }, out: { left: 10, top: 0, right: 50, bottom: 10 } },
  ] as const)('handle $handle', ({ handle, p, out }) => {
    expect(resizeBox(box, handle, p)).toEqual(out);
  });

  it.each([
    { p: { x: 11, y: 11 }, takes: false },
    { p: { x: 12, y: 10 }, takes: true },
    { p: { x: 10, y: 8 }, takes: true },
  ])('from (10, 10) a point at $p.x, $p.y is taken: $takes', ({ p, takes }) => {
    expect(lassoTakes({ x: 10, y: 10 }, p)).toBe(takes);
  });
});

describe('simplify', () => {
  it('keeps the ends of a straight stroke only', () => {
    const line = Array.from({ length: 20 }, (_, i) => ({ x: i / 20, y: i / 40 }));
    expect(simplify(line, 0.002)).toEqual([line[0], line[19]]);
  });

  it('keeps corners and drops points within the tolerance', () => {
    const points = [
      { x: 0, y: 0 },
      { x: 0.5, y: 0.001 },
      { x: 1, y: 0 },
      { x: 1, y: 0.5 },
      { x: 1.0015, y: 0.75 },
      { x: 1, y: 1 },
    ];
    expect(simplify(points, 0.002)).toEqual([points[0], points[2], points[5]]);
  });

  it.each([
    { name: 'two points', points: [{ x: 0, y: 0 }, { x: 1, y: 1 }], tolerance: 0.002 },
    { name: 'zero tolerance', points: [{ x: 0, y: 0 }, { x: 0.5, y: 0 }, { x: 1, y: 0 }], tolerance: 0 },
  ])('leaves $name alone', ({ points, tolerance }) => {
    expect(simplify(points, tolerance)).toEqual(points);
  });

  it('measures from the first point when both ends coincide', () => {
    const loop = [
      { x: 0.2, y: 0.2 },
      { x: 0.3, y: 0.2 },
      { x: 0.2, y: 0.2 },
    ];
    expect(simplify(loop, 0.002)).toEqual(loop);
  });
});

describe('lassoRegion', () => {
  it('gives the outline and its bounding box; the popover goes under the box middle', () => {
    const region = lassoRegion(
      [
        { x: 140, y: 150 },
        { x: 300, y: 150 },
        { x: 300, y: 350 },
        { x: 140, y: 350 },
      ],
      page,
    );
    expect(region?.rect).toEqual({ x: 0.1, y: 0.1, w: 0.4, h: 0.4 });
    expect(region?.polygon).toHaveLength(4);
    expect(region?.popoverAt).toEqual({ x: 220, y: 350 });
    expect(region?.onScreen).toEqual({ left: 140, top: 150, right: 300, bottom: 350 });
  });

  it.each([
    { name: 'a straight stroke', points: [{ x: 110, y: 110 }, { x: 200, y: 200 }, { x: 300, y: 300 }] },
    { name: 'two points', points: [{ x: 110, y: 110 }, { x: 200, y: 200 }] },
    { name: 'within the tolerance of its ends', points: [{ x: 110, y: 110 }, { x: 200, y: 110.5 }, { x: 300, y: 110 }] },
    { name: 'under 8 px high', points: [{ x: 110, y: 110 }, { x: 200, y: 116 }, { x: 300, y: 110 }] },
  ])('$name gives no region', ({ points }) => {
    expect(lassoRegion(points, page)).toBeNull();
  });

  it('clamps points outside the page', () => {
    const region = lassoRegion(
      [
        { x: 0, y: 0 },
        { x: 300, y: 120 },
        { x: 200, y: 300 },
      ],
      page,
    );
    expect(region?.rect.x).toBe(0);
    expect(region?.rect.y).toBe(0);
  });
});

const square = [
  { x: 0.2, y: 0.2 },
  { x: 0.6, y: 0.2 },
  { x: 0.6, y: 0.6 },
  { x: 0.2, y: 0.6 },
];

describe('insidePolygon', () => {
  it.each([
    { p: { x: 0.4, y: 0.4 }, inside: true },
    { p: { x: 0.1, y: 0.4 }, inside: false },
    { p: { x: 0.7, y: 0.4 }, inside: false },
    { p: { x: 0.4, y: 0.7 }, inside: false },
  ])('$p.x, $p.y inside: $inside', ({ p, inside }) => {
    expect(insidePolygon(p, square)).toBe(inside);
  });

  it('uses the even-odd rule for a self-crossing outline', () => {
    // A bow tie: the crossing point's neighbourhood left and right are inside, above and below not.
    const bow = [
      { x: 0, y: 0 },
      { x: 1, y: 1 },
      { x: 1, y: 0 },
      { x: 0, y: 1 },
    ];
    expect(insidePolygon({ x: 0.1, y: 0.5 }, bow)).toBe(true);
    expect(insidePolygon({ x: 0.5, y: 0.1 }, bow)).toBe(false);
  });
});

describe('regionCovers', () => {
  const rect = { x: 0.2, y: 0.2, w: 0.4, h: 0.4 };
  it.each([
    { name: 'exactly half inside', box: { x: 0.5, y: 0.3, w: 0.2, h: 0.125 }, covered: true },
    { name: 'just under half inside', box: { x: 0.505, y: 0.3, w: 0.2, h: 0.125 }, covered: false },
    { name: 'no area', box: { x: 0.3, y: 0.3, w: 0, h: 0.1 }, covered: false },
  ])('rectangle: $name', ({ box, covered }) => {
    expect(regionCovers({ rect }, box)).toBe(covered);
  });

  // A box 0.9 wide from x = 0: its sample columns sit at 0.05, 0.15, ... 0.85, all three rows inside
  // vertically. A lasso over x 0.2..(edge) takes columns from 0.25 on.
  const lasso = (right: number) => {
    const polygon = [
      { x: 0.2, y: 0 },
      { x: right, y: 0 },
      { x: right, y: 1 },
      { x: 0.2, y: 1 },
    ];
    return { rect: { x: 0.2, y: 0, w: right - 0.2, h: 1 }, polygon };
  };
  it.each([
    // Whole sample columns: up to 0.6 four of them (12 samples), up to 0.7 five (15).
    { name: '12 of 27', right: 0.6, covered: false },
    { name: '15 of 27', right: 0.7, covered: true },
  ])('lasso: $name samples inside', ({ right, covered }) => {
    expect(regionCovers(lasso(right), { x: 0, y: 0.4, w: 0.9, h: 0.2 })).toBe(covered);
  });

  it('counts 13 samples as out and 14 as in', () => {
    // A step outline: four whole columns (12 samples) plus one or two samples of the fifth
    // column (its rows sit at y 0.4333, 0.5 and 0.5667).
    const step = (rows: number) => {
      const cut = [0.4, 0.4667, 0.5334, 0.6][rows]!;
      const polygon = [
        { x: 0.2, y: 0 },
        { x: 0.6, y: 0 },
        { x: 0.6, y: 0.4 },
        { x: 0.7, y: 0.4 },
        { x: 0.7, y: cut },
        { x: 0.6, y: cut },
        { x: 0.6, y: 1 },
        { x: 0.2, y: 1 },
      ];
      return { rect: { x: 0.2, y: 0, w: 0.5, h: 1 }, polygon };
    };
    const box = { x: 0, y: 0.4, w: 0.9, h: 0.2 };
    expect(regionCovers(step(1), box)).toBe(false);
    expect(regionCovers(step(2), box)).toBe(true);
  });

  it('a lasso leaves out a box outside its bounding box even when the outline is odd', () => {
    expect(regionCovers({ rect: { x: 0.2, y: 0.2, w: 0.4, h: 0.4 }, polygon: square }, { x: 0.7, y: 0.7, w: 0.1, h: 0.1 })).toBe(false);
  });
});

describe('regionText', () => {
  it('joins the covered texts in layer order with white space collapsed', () => {
    const spans = [
      { text: 'Outside', box: { x: 0.8, y: 0.8, w: 0.1, h: 0.05 } },
      { text: ' Hello ', box: { x: 0.25, y: 0.25, w: 0.1, h: 0.05 } },
      { text: '   ', box: { x: 0.3, y: 0.3, w: 0.1, h: 0.05 } },
      { text: 'big\tworld', box: { x: 0.3, y: 0.4, w: 0.1, h: 0.05 } },
    ];
    expect(regionText(spans, { rect: { x: 0.2, y: 0.2, w: 0.4, h: 0.4 } })).toBe('Hello big world');
    expect(regionText(spans, { rect: { x: 0, y: 0, w: 0.1, h: 0.1 } })).toBe('');
  });
});

describe('imagePlan', () => {
  it.each([
    { w: 100, h: 50, plan: { scale: 8, width: 800, height: 400 } },
    { w: 400, h: 300, plan: { scale: 4, width: 1600, height: 1200 } },
    { w: 2000, h: 1000, plan: { scale: 1, width: 2000, height: 1000 } },
    { w: 150, h: 10, plan: { scale: 8, width: 1200, height: 80 } },
  ])('$w x $h points', ({ w, h, plan }) => {
    expect(imagePlan(w, h)).toEqual(plan);
  });

  it('stays under the pixel cap for a poster-sized region', () => {
    const plan = imagePlan(10_000, 8_000)!;
    expect(plan.width * plan.height).toBeLessThanOrEqual(2 ** 24);
    expect(plan.scale).toBeLessThan(1);
    expect(plan.width / plan.height).toBeCloseTo(10 / 8, 2);
  });

  it.each([
    [0, 10],
    [10, -1],
  ])('%s x %s points gives no image', (w, h) => {
    expect(imagePlan(w, h)).toBeNull();
  });
});
