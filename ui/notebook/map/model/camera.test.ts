import { describe, expect, it } from 'vitest';
import { type Bounds, boundsOf, boxInView, cameraMoves, firstViewport, fitViewport, isViewportUseful, moveDuration, type Viewport, viewportExtent, viewportForPane } from './camera';

describe('viewportExtent', () => {
  const cases = [
    { name: 'visible rectangle grown by half', vp: { x: -100, y: -50, zoom: 2 }, pane: { width: 800, height: 600 }, margin: undefined, want: [[-150, -125], [650, 475]] },
    { name: 'no margin', vp: { x: -10, y: -20, zoom: 1 }, pane: { width: 800, height: 600 }, margin: 0, want: [[10, 20], [810, 620]] },
    { name: 'pane without width', vp: { x: 0, y: 0, zoom: 1 }, pane: { width: 0, height: 600 }, margin: undefined, want: null },
    { name: 'zero zoom', vp: { x: 0, y: 0, zoom: 0 }, pane: { width: 800, height: 600 }, margin: undefined, want: null },
  ];
  it.each(cases)('$name', ({ vp, pane, margin, want }) => {
    expect(viewportExtent(vp, pane, margin)).toEqual(want);
  });
});

describe('isViewportUseful', () => {
  const pane = { width: 1000, height: 800 };
  const big = { x: 0, y: 0, width: 1000, height: 1000 };
  const cases = [
    { name: 'content filling the pane', vp: { x: 0, y: 0, zoom: 1 }, content: big, want: true },
    { name: 'a corner: under 10 % of the content, under 15 % of the pane', vp: { x: -950, y: -950, zoom: 1 }, content: big, want: false },
    { name: 'panned away entirely', vp: { x: 5000, y: 0, zoom: 1 }, content: big, want: false },
    { name: 'content without area', vp: { x: 5000, y: 0, zoom: 1 }, content: { x: 0, y: 0, width: 0, height: 10 }, want: true },
    { name: 'small content wholly shown', vp: { x: 0, y: 0, zoom: 1 }, content: { x: 10, y: 10, width: 10, height: 10 }, want: true },
    { name: 'huge content covering the pane', vp: { x: 0, y: 0, zoom: 1 }, content: { x: 0, y: 0, width: 10000, height: 10000 }, want: true },
    // 300 × 300 of 1000 × 1000 shown: 9 % of the content, 11 % of the pane.
    { name: 'just under both thresholds', vp: { x: -700, y: -700, zoom: 1 }, content: big, want: false },
    // 400 × 400: 16 % of the content.
    { name: 'over the content threshold', vp: { x: -600, y: -600, zoom: 1 }, content: big, want: true },
  ];
  it.each(cases)('$name', ({ vp, content, want }) => {
    expect(isViewportUseful(vp, content, pane)).toBe(want);
  });
});

describe('camera moves', () => {
  it.each([
    { zoom: 1.5, pickMax: 1.5, centre: 1.5 },
    { zoom: 0.5, pickMax: 0.95, centre: 0.75 },
  ])('at zoom $zoom', ({ zoom, pickMax, centre }) => {
    expect(cameraMoves.outlinePick(zoom)).toEqual({ padding: 0.8, minZoom: 0.7, maxZoom: pickMax, durationMs: 180 });
    expect(cameraMoves.centreOnCard(zoom)).toEqual({ zoom: centre, durationMs: 250 });
  });

  it('reduced motion makes every move instant', () => {
    expect(moveDuration(cameraMoves.fitAll.durationMs, true)).toBe(0);
    expect(moveDuration(cameraMoves.fitAll.durationMs, false)).toBe(220);
  });
});

describe('fitViewport', () => {
  const pane = { width: 1000, height: 800 };
  const move = cameraMoves.firstShowFit;
  const card = (x: number, y: number): Bounds => ({ x, y, width: 248, height: 128 });
  // Forty branches stacked down the left, a root beside each, and a frame far to the right and above:
  // the centre of it all is empty canvas.
  const branch = (k: number) => [card(0, k * 600 + 236), card(304, k * 600), card(304, k * 600 + 142), card(304, k * 600 + 284), card(304, k * 600 + 426)];
  const column = [...Array.from({ length: 40 }, (_, k) => branch(k)).flat(), { x: 3000, y: -900, width: 600, height: 400 }];
  const shows = (vp: Viewport, b: Bounds) =>
    b.x * vp.zoom + vp.x < pane.width && (b.x + b.width) * vp.zoom + vp.x > 0 && b.y * vp.zoom + vp.y < pane.height && (b.y + b.height) * vp.zoom + vp.y > 0;
  const cases = [
    { name: 'small content centred at the most zoom', boxes: [{ x: 100, y: 100, width: 200, height: 100 }], want: { x: 300, y: 250, zoom: 1 } },
    { name: 'content fitting between the bounds', boxes: [card(0, 0), { x: 900, y: 500, width: 100, height: 100 }], want: { x: 100, y: 160, zoom: 0.8 } },
    // 1,600 wide at 0.65 is wider than the pane: the leftmost card starts it, the height is centred.
    { name: 'too wide at the least zoom', boxes: [{ x: 1500, y: 700, width: 100, height: 100 }, card(0, 0)], want: { x: 100, y: 140, zoom: 0.65 } },
    // The first root (0, 236) a padding from the left, the top of the columns shown (the first branch at 0,
    // not the frame far to the right at -900) a padding (800 × 0.25 / 2.5 = 80) below the top edge.
    { name: 'too large both ways starts at the first root and the top', boxes: column, want: { x: 100, y: 80, zoom: 0.65 } },
    { name: 'too tall only: the width stays centred, the top in view', boxes: [card(0, 5000), card(0, 0), card(100, 2500)], want: { x: 500 - 174 * 0.65, y: 80, zoom: 0.65 } },
  ];
  it.each(cases)('$name', ({ boxes, want }) => {
    const vp = fitViewport(boxes, pane, move)!;
    expect(vp.x).toBeCloseTo(want.x);
    expect(vp.y).toBeCloseTo(want.y);
    expect(vp.zoom).toBeCloseTo(want.zoom);
    expect(boxes.some((b) => shows(vp, b))).toBe(true);
  });

  it.each([
    { name: 'wholly inside', box: card(100, 100), inView: true },
    { name: 'cut by the right edge', box: card(800, 100), inView: false },
    { name: 'above the top', box: card(100, -20), inView: false },
    { name: 'inside only once zoomed out', box: card(1100, 900), viewport: { x: 0, y: 0, zoom: 0.5 }, inView: true },
  ])('a card $name is in view: $inView', ({ box, viewport = { x: 0, y: 0, zoom: 1 }, inView }) => {
    expect(boxInView(box, viewport, pane)).toBe(inView);
  });

  it('answers null without boxes or without a pane', () => {
    expect(fitViewport([], pane, move)).toBeNull();
    expect(fitViewport(column, { width: 0, height: 800 }, move)).toBeNull();
  });

  it('bounds hold every box', () => {
    expect(boundsOf(column)).toEqual({ x: 0, y: -900, width: 3600, height: 39 * 600 + 426 + 128 + 900 });
    expect(boundsOf([])).toBeNull();
  });
});

describe('viewportForPane', () => {
  const wide = { width: 1200, height: 700 };
  const narrow = { width: 480, height: 700 };
  // Four cards over 0..1000 across and 0..400 down, all in view of the wide pane at zoom 1.
  const cards: Bounds[] = [
    { x: 0, y: 0, width: 250, height: 120 },
    { x: 375, y: 0, width: 250, height: 120 },
    { x: 750, y: 0, width: 250, height: 120 },
    { x: 0, y: 280, width: 250, height: 120 },
  ];
  const shown = (vp: Viewport, pane: { width: number; height: number }, box: Bounds) =>
    box.x * vp.zoom + vp.x >= -0.5 && box.y * vp.zoom + vp.y >= -0.5 &&
    (box.x + box.width) * vp.zoom + vp.x <= pane.width + 0.5 && (box.y + box.height) * vp.zoom + vp.y <= pane.height + 0.5;

  it('keeps the camera for a pane of the same size (another tab and back)', () => {
    const vp = { x: -140, y: 35, zoom: 1.3 };
    expect(viewportForPane(vp, wide, { ...wide }, cards)).toEqual(vp);
  });

  it('shows whole in a narrower pane every card that was in view of the wider one', () => {
    const vp = viewportForPane({ x: 100, y: 150, zoom: 1 }, wide, narrow, cards);
    for (const card of cards) expect(shown(vp, narrow, card)).toBe(true);
    expect(vp.zoom).toBeLessThan(0.5);
  });

  it('shows a card cut at the edge whole, and leaves out those that were out of view', () => {
    // Zoom 1 in the narrow pane from x = 0: the second card is cut at 480, the third not in view.
    const vp = viewportForPane({ x: 0, y: 100, zoom: 1 }, narrow, { width: 460, height: 700 }, cards);
    for (const card of [cards[0]!, cards[1]!, cards[3]!]) expect(shown(vp, { width: 460, height: 700 }, card)).toBe(true);
    expect(shown(vp, { width: 460, height: 700 }, cards[2]!)).toBe(false);
  });

  it('grows back up to its own zoom, not past it, in a wider pane', () => {
    const small = viewportForPane({ x: 100, y: 150, zoom: 1 }, wide, narrow, cards);
    const back = viewportForPane(small, narrow, wide, cards);
    expect(back.zoom).toBeCloseTo(1, 5);
    for (const card of cards) expect(shown(back, wide, card)).toBe(true);
    // Close up on the first card: a wider pane shows it whole at the same zoom, no closer.
    const close = viewportForPane({ x: 0, y: 0, zoom: 1.6 }, { width: 300, height: 150 }, wide, cards);
    expect(close.zoom).toBe(1.6);
  });

  it('keeps the zoom range and centres on what was seen when no card was in view', () => {
    const vp = viewportForPane({ x: 5000, y: 0, zoom: 0.2 }, wide, narrow, cards);
    expect(vp.zoom).toBe(0.2);
    const before = { x: (wide.width / 2 - 5000) / 0.2, y: wide.height / 2 / 0.2 };
    expect((narrow.width / 2 - vp.x) / vp.zoom).toBeCloseTo(before.x, 5);
    expect((narrow.height / 2 - vp.y) / vp.zoom).toBeCloseTo(before.y, 5);
  });

  it('keeps the camera when either pane has no area', () => {
    const vp = { x: 1, y: 2, zoom: 1 };
    expect(viewportForPane(vp, { width: 0, height: 0 }, narrow, cards)).toBe(vp);
    expect(viewportForPane(vp, wide, { width: 480, height: 0 }, cards)).toBe(vp);
  });
});

describe('firstViewport', () => {
  const boxes: Bounds[] = [
    { x: 0, y: 0, width: 200, height: 100 },
    { x: 400, y: 300, width: 200, height: 100 },
  ];
  const pane = { width: 1000, height: 800 };
  const onMap: Viewport = { x: 100, y: 50, zoom: 1 };
  const offMap: Viewport = { x: -90000, y: -90000, zoom: 1 };
  const kept = { viewport: { x: 10, y: 20, zoom: 0.8 }, pane };
  it.each([
    { name: 'the kept camera, at once', kept, saved: onMap, want: { viewport: kept.viewport, durationMs: 0 } },
    { name: 'a saved viewport that shows the map', kept: null, saved: onMap, want: { viewport: onMap, durationMs: cameraMoves.firstShowSaved.durationMs } },
    {
      name: 'a fit when the saved viewport shows nothing of the map',
      kept: null,
      saved: offMap,
      want: { viewport: fitViewport(boxes, pane, cameraMoves.firstShowFit), durationMs: cameraMoves.firstShowFit.durationMs },
    },
    { name: 'a fit with nothing saved', kept: null, saved: null, want: { viewport: fitViewport(boxes, pane, cameraMoves.firstShowFit), durationMs: cameraMoves.firstShowFit.durationMs } },
  ])('$name', ({ kept: k, saved, want }) => {
    expect(firstViewport(k, saved, boxes, pane)).toEqual(want);
  });
  it('is null for a map with no boxes and nothing kept', () => expect(firstViewport(null, null, [], pane)).toBeNull());
});
