import { describe, expect, it } from 'vitest';
import { type OverviewItem, overviewDrawing, overviewFrame, roundedBoxPath } from './overview';

const size = { width: 176, height: 112 };

describe('overviewFrame', () => {
  it.each([
    {
      name: 'the visible area inside the map: the map fills the width, centred down, padded by 12 px',
      bounds: { x: 0, y: 0, width: 1760, height: 560 },
      visible: { x: 100, y: 100, width: 400, height: 300 },
      viewBox: { x: -120, y: -400, width: 2000, height: 1360 },
      viewScale: 10,
    },
    {
      name: 'the visible area beside the map widens what is shown',
      bounds: { x: 0, y: 0, width: 880, height: 1120 },
      visible: { x: 880, y: 0, width: 880, height: 1120 },
      viewBox: { x: -120, y: -120, width: 2000, height: 1360 },
      viewScale: 10,
    },
    {
      name: 'no nodes: the visible area alone',
      bounds: null,
      visible: { x: 50, y: 50, width: 176, height: 112 },
      viewBox: { x: 38, y: 38, width: 200, height: 136 },
      viewScale: 1,
    },
  ])('$name', ({ bounds, visible, viewBox, viewScale }) => {
    const frame = overviewFrame(bounds, visible, size, 12);
    expect(frame.viewScale).toBe(viewScale);
    expect(frame.viewBox).toEqual(viewBox);
    // The dimming covers the whole box with the visible area cut out of it.
    expect(frame.maskPath).toContain(`M${visible.x},${visible.y}h${visible.width}v${visible.height}h${-visible.width}z`);
  });
});

describe('roundedBoxPath', () => {
  it('rounds each corner by the radius, never by more than half a side', () => {
    expect(roundedBoxPath({ x: 10, y: 20, width: 100, height: 50 }, 2)).toBe(
      'M12,20h96a2,2 0 0 1 2,2v46a2,2 0 0 1 -2,2h-96a2,2 0 0 1 -2,-2v-46a2,2 0 0 1 2,-2z',
    );
    expect(roundedBoxPath({ x: 0, y: 0, width: 2, height: 10 }, 2)).toBe('M1,0h0a1,1 0 0 1 1,1v8a1,1 0 0 1 -1,1h0a1,1 0 0 1 -1,-1v-8a1,1 0 0 1 1,-1z');
  });
});

describe('overviewDrawing', () => {
  const item = (id: string, x: number, fill: string, stroke = 's'): OverviewItem => ({ id, box: { x, y: 0, width: 10, height: 10 }, fill, stroke });
  const path = (x: number) => roundedBoxPath({ x, y: 0, width: 10, height: 10 }, 2);

  it('draws one path per fill and stroke, in the order the colours first come', () => {
    const draw = overviewDrawing(2);
    const shapes = draw([item('f', 0, 'faint', 'grey'), item('a', 20, 'blue'), item('b', 40, 'coral'), item('c', 60, 'blue')]);
    expect(shapes).toEqual([
      { fill: 'faint', stroke: 'grey', d: path(0) },
      { fill: 'blue', stroke: 's', d: path(20) + path(60) },
      { fill: 'coral', stroke: 's', d: path(40) },
    ]);
  });

  it('keeps the path of a colour none of whose cards changed, and redraws the one whose card moved or went', () => {
    const draw = overviewDrawing(2);
    const first = draw([item('a', 0, 'blue'), item('b', 20, 'coral'), item('c', 40, 'coral')]);
    const moved = draw([item('a', 0, 'blue'), item('b', 30, 'coral'), item('c', 40, 'coral')]);
    expect(moved[0]).toBe(first[0]);
    expect(moved[1]!.d).toBe(path(30) + path(40));
    const gone = draw([item('a', 0, 'blue'), item('b', 30, 'coral')]);
    expect(gone[0]).toBe(first[0]);
    expect(gone[1]!.d).toBe(path(30));
    // A card that changes colour leaves its old path.
    expect(draw([item('a', 0, 'coral'), item('b', 30, 'coral')])).toEqual([{ fill: 'coral', stroke: 's', d: path(0) + path(30) }]);
  });
});
