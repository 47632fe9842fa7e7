import { describe, expect, it } from 'vitest';
import { clipToPage, flashSpans, mergeLineRects, spansInRange } from './textGeometry';

const page = { left: 100, top: 50, width: 200, height: 400 };

describe('clipToPage', () => {
  it.each([
    { name: 'inside', box: { left: 120, top: 90, width: 40, height: 20 }, out: [{ x: 0.1, y: 0.1, w: 0.2, h: 0.05 }] },
    { name: 'cut at the right edge', box: { left: 280, top: 50, width: 60, height: 40 }, out: [{ x: 0.9, y: 0, w: 0.1, h: 0.1 }] },
    { name: 'outside', box: { left: 0, top: 0, width: 50, height: 20 }, out: [] },
    { name: 'touching only', box: { left: 300, top: 60, width: 10, height: 10 }, out: [] },
    { name: 'no width', box: { left: 150, top: 60, width: 0, height: 10 }, out: [] },
  ])('$name', ({ box, out }) => {
    const got = clipToPage([box], page);
    expect(got).toHaveLength(out.length);
    got.forEach((r, i) => {
      for (const key of ['x', 'y', 'w', 'h'] as const) expect(r[key]).toBeCloseTo(out[i]![key], 9);
    });
  });

  it('gives nothing for a page without area', () => {
    expect(clipToPage([{ left: 0, top: 0, width: 10, height: 10 }], { left: 0, top: 0, width: 0, height: 10 })).toEqual([]);
  });
});

describe('mergeLineRects', () => {
  it('joins boxes on one line whatever the gap, and keeps other lines apart', () => {
    const merged = mergeLineRects([
      { x: 0.6, y: 0.1, w: 0.1, h: 0.02 },
      { x: 0.1, y: 0.3, w: 0.5, h: 0.02 },
      { x: 0.1, y: 0.105, w: 0.1, h: 0.02 },
    ]);
    expect(merged).toHaveLength(2);
    expect(merged[0]!.x).toBeCloseTo(0.1);
    expect(merged[0]!.y).toBeCloseTo(0.1);
    expect(merged[0]!.w).toBeCloseTo(0.6);
    expect(merged[0]!.h).toBeCloseTo(0.025);
    expect(merged[1]).toEqual({ x: 0.1, y: 0.3, w: 0.5, h: 0.02 });
  });

  it.each([
    // Overlap exactly half the smaller height is not enough.
    { second: { x: 0.5, y: 0.25, w: 0.1, h: 0.5 }, count: 2 },
    { second: { x: 0.5, y: 0.2499, w: 0.1, h: 0.5 }, count: 1 },
    // Zero-height boxes never join.
    { second: { x: 0.5, y: 0.1, w: 0.1, h: 0 }, count: 2 },
  ])('a second box at y $second.y gives $count boxes', ({ second, count }) => {
    expect(mergeLineRects([{ x: 0.1, y: 0, w: 0.1, h: 0.5 }, second])).toHaveLength(count);
  });
});

describe('span ranges', () => {
  // "Hello" [0,5) sep 5, "big" [6,9) sep 9, "world" [10,15)
  const lengths = [5, 3, 5];
  it.each([
    { start: 0, end: 5, spans: [0] },
    { start: 5, end: 6, spans: [] },
    { start: 4, end: 7, spans: [0, 1] },
    { start: 8, end: 15, spans: [1, 2] },
    { start: 15, end: 20, spans: [] },
  ])('[$start, $end) meets spans $spans', ({ start, end, spans }) => {
    expect(spansInRange(lengths, start, end)).toEqual(spans);
  });

  it.each([
    { name: 'offset meets spans', offset: 6, match: 'big', spans: [1] },
    { name: 'offset misses: first span containing the text', offset: 40, match: ' WORLD ', spans: [2] },
    { name: 'offset misses and the text is nowhere', offset: 40, match: 'moon', spans: [] },
    { name: 'blank match with a missed offset', offset: 40, match: '  ', spans: [] },
  ])('flash: $name', ({ offset, match, spans }) => {
    expect(flashSpans(['Hello', 'big', 'World'], offset, match)).toEqual(spans);
  });
});
