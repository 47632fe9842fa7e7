import { act, render } from '@testing-library/react';
import { type Node, ReactFlow, ReactFlowProvider, useReactFlow } from '@xyflow/react';
import { afterEach, expect, it, vi } from 'vitest';
import type { OverviewItem } from '../model/overview';
import { MapOverview } from './MapOverview';

// Every drawing the overview makes: the boxes it was given.
const drawings = vi.hoisted(() => [] as { x: number; y: number }[][]);
vi.mock('../model/overview', async (original) => {
  const real = await original<typeof import('../model/overview')>();
  return {
    ...real,
    overviewDrawing: (corner: number) => {
      const draw = real.overviewDrawing(corner);
      return (items: OverviewItem[]) => {
        drawings.push(items.map((i) => ({ x: i.box.x, y: i.box.y })));
        return draw(items);
      };
    },
  };
});

afterEach(() => vi.unstubAllGlobals());

const node = (id: string, x: number): Node => ({ id, type: 'card', position: { x, y: 0 }, width: 100, height: 50, data: {} });

it('draws again on the drop of a dragged card, not on each of its moves', () => {
  vi.stubGlobal('ResizeObserver', class { observe() {} unobserve() {} disconnect() {} });
  let flow: ReturnType<typeof useReactFlow> | null = null;
  function Grab() {
    flow = useReactFlow();
    return null;
  }
  render(
    <ReactFlowProvider>
      <ReactFlow defaultNodes={[node('a', 0), node('b', 300)]}>
        <Grab />
        <MapOverview byId={new Map()} />
      </ReactFlow>
    </ReactFlowProvider>,
  );
  const first = drawings.length;
  expect(drawings.at(-1)).toEqual([
    { x: 0, y: 0 },
    { x: 300, y: 0 },
  ]);
  const move = (x: number, dragging: boolean) =>
    act(() => flow!.setNodes((list) => list.map((n) => (n.id === 'a' ? { ...n, position: { x, y: 0 }, dragging } : n))));
  for (let x = 10; x <= 60; x += 10) move(x, true);
  expect(drawings.length).toBe(first);
  move(70, false);
  expect(drawings.length).toBe(first + 1);
  expect(drawings.at(-1)).toEqual([
    { x: 70, y: 0 },
    { x: 300, y: 0 },
  ]);
  // A change that is no drag is drawn at once.
  act(() => flow!.setNodes((list) => [...list, node('c', 600)]));
  expect(drawings.at(-1)).toHaveLength(3);
});
