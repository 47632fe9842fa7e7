import { describe, expect, it } from 'vitest';
import { densityMetrics, gridColumns, type LayoutInput, TreeLayout } from './layout';

const node = (id: string, parentId: string | null, sortOrder = 0, extra: Partial<LayoutInput> = {}): LayoutInput => ({
  id,
  parentId,
  sortOrder,
  collapsed: false,
  manual: null,
  ...extra,
});

const positions = (inputs: LayoutInput[], density: keyof typeof densityMetrics = 'standard') => {
  const result = TreeLayout(inputs, densityMetrics[density]);
  return { ...result, at: Object.fromEntries(result.positions) };
};

describe('gridColumns', () => {
  const cases = [
    [0, 1],
    [1, 2],
    [2, 2],
    [3, 3],
    [5, 3],
    [6, 4],
    [10, 4],
    [11, 5],
    [15, 5],
    [16, 6],
    [22, 6],
    [23, 7],
    [30, 7],
    [31, 8],
    [40, 8],
    [500, 8],
  ];
  it.each(cases)('%i cards give %i columns', (count, want) => {
    expect(gridColumns(count)).toBe(want);
  });
});

describe('TreeLayout', () => {
  const group = [node('G', null, 0), node('A', 'G', 0), node('B', 'G', 1)];
  const cases = [
    {
      name: 'one loose root sits at the origin',
      inputs: [node('L', null)],
      density: 'standard' as const,
      want: { L: { x: 0, y: 0 } },
      totalHeight: 128,
    },
    {
      name: 'a parent is centred on its children band (standard)',
      inputs: group,
      density: 'standard' as const,
      want: { G: { x: 0, y: 71 }, A: { x: 304, y: 0 }, B: { x: 304, y: 142 } },
      totalHeight: 270,
    },
    {
      name: 'the same branch in compact',
      inputs: group,
      density: 'compact' as const,
      want: { G: { x: 0, y: 34 }, A: { x: 244, y: 0 }, B: { x: 244, y: 68 } },
      totalHeight: 128,
    },
    {
      name: 'the same branch in study',
      inputs: group,
      density: 'study' as const,
      want: { G: { x: 0, y: 97 }, A: { x: 352, y: 0 }, B: { x: 352, y: 194 } },
      totalHeight: 370,
    },
    {
      name: 'the grid starts 3 gapY below the last band',
      inputs: [...group, node('L', null, 5)],
      density: 'standard' as const,
      want: { G: { x: 0, y: 71 }, A: { x: 304, y: 0 }, B: { x: 304, y: 142 }, L: { x: 0, y: 312 } },
      totalHeight: 440,
    },
    {
      name: 'five loose roots fill a 3-column grid in sort order, ties by id',
      inputs: ['e', 'd', 'c', 'b', 'a'].map((id) => node(id, null, 1)),
      density: 'standard' as const,
      want: {
        a: { x: 0, y: 0 },
        b: { x: 304, y: 0 },
        c: { x: 608, y: 0 },
        d: { x: 0, y: 142 },
        e: { x: 304, y: 142 },
      },
      totalHeight: 270,
    },
    {
      name: 'one child shorter than H starts level with the parent',
      inputs: [node('P', null), node('C', 'P')],
      density: 'standard' as const,
      want: { P: { x: 0, y: 0 }, C: { x: 304, y: 0 } },
      totalHeight: 128,
    },
    {
      name: 'a manual branch root carries its branch',
      inputs: [node('G', null, 0, { manual: { x: 1000, y: 1000 } }), node('A', 'G', 0), node('B', 'G', 1)],
      density: 'standard' as const,
      want: { G: { x: 1000, y: 1000 }, A: { x: 1304, y: 929 }, B: { x: 1304, y: 1071 } },
      totalHeight: 270,
    },
    {
      name: 'a manual descendant wins for its own subtree',
      inputs: [
        node('G', null, 0, { manual: { x: 1000, y: 1000 } }),
        node('A', 'G', 0),
        node('B', 'G', 1, { manual: { x: 0, y: 0 } }),
        node('C', 'B', 0),
      ],
      density: 'standard' as const,
      want: { G: { x: 1000, y: 1000 }, A: { x: 1304, y: 929 }, B: { x: 0, y: 0 }, C: { x: 304, y: 0 } },
      totalHeight: 270,
    },
  ];
  it.each(cases)('$name', ({ inputs, density, want, totalHeight }) => {
    const result = positions(inputs, density);
    expect(result.at).toEqual(want);
    expect(result.totalHeight).toBe(totalHeight);
  });

  it('a collapsed root with children is loose and hides its descendants at every depth', () => {
    const result = positions([
      node('B1', null, 0),
      node('B1a', 'B1', 0),
      node('C', null, 1, { collapsed: true }),
      node('C1', 'C', 0),
      node('C11', 'C1', 0),
    ]);
    expect([...result.hidden].sort()).toEqual(['C1', 'C11']);
    expect(result.at).toEqual({ B1: { x: 0, y: 0 }, B1a: { x: 304, y: 0 }, C: { x: 0, y: 170 } });
  });

  it('a collapsed inner card hides its subtree and counts as one card high', () => {
    const result = positions([node('R', null), node('K', 'R', 0, { collapsed: true }), node('K1', 'K'), node('S', 'R', 1)]);
    expect([...result.hidden]).toEqual(['K1']);
    expect(result.at).toEqual({ R: { x: 0, y: 71 }, K: { x: 304, y: 0 }, S: { x: 304, y: 142 } });
  });
});
