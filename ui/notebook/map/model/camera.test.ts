import { describe, expect, it } from 'vitest';
import { cameraMoves, isViewportUseful, moveDuration, viewportExtent } from './camera';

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
