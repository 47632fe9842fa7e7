import { renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { makeCard } from '../../../testSupport/cards';
import { sceneInput } from '../../../testSupport/mapScene';
import { buildScene, type SceneNode } from '../model/scene';
import { type FlowNode, keepUnchanged, measuredAsGiven, toFlowEdge, toFlowNode, useRemeasureFrames } from './flowElements';

const update = vi.fn();
vi.mock('@xyflow/react', async (original) => ({ ...(await original<typeof import('@xyflow/react')>()), useUpdateNodeInternals: () => update }));

afterEach(() => {
  vi.restoreAllMocks();
  update.mockClear();
});

const frame = (id: string) => ({ id, type: 'frame', position: { x: 0, y: 0 } }) as unknown as SceneNode;
const card = (id: string) => ({ id, type: 'card', position: { x: 0, y: 0 } }) as unknown as SceneNode;

it('measures every frame node again, a frame after each new scene is drawn', () => {
  const frames: FrameRequestCallback[] = [];
  vi.spyOn(window, 'requestAnimationFrame').mockImplementation((f) => frames.push(f));
  const hook = renderHook(({ scene }) => useRemeasureFrames(scene), { initialProps: { scene: { nodes: [frame('f1'), card('c'), frame('f2')] } } });
  expect(update).not.toHaveBeenCalled();
  frames.splice(0).forEach((f) => f(0));
  hook.rerender({ scene: { nodes: [frame('f1'), card('c')] } });
  frames.splice(0).forEach((f) => f(0));
  hook.rerender({ scene: { nodes: [card('c')] } });
  expect(frames).toEqual([]);
  expect(update.mock.calls).toEqual([[['f1', 'f2']], [['f1']]]);
});

describe('a new scene handed to the canvas keeps the nodes that draw the same', () => {
  const card = { id: 'k1', title: 'A' };
  const node = (over: Partial<FlowNode> = {}): FlowNode => ({
    id: 'k1',
    type: 'card',
    position: { x: 10, y: 20 },
    selected: false,
    data: { card, density: 'standard' },
    width: 248,
    height: 128,
    ...over,
  });
  it.each([
    { name: 'same values in new objects', held: node(), next: node(), kept: true },
    { name: 'held with what the canvas measured and dragged', held: { ...node(), measured: { width: 248, height: 128 }, dragging: false }, next: node(), kept: true },
    { name: 'moved', held: node(), next: node({ position: { x: 10, y: 60 } }), kept: false },
    { name: 'selected', held: node(), next: node({ selected: true }), kept: false },
    { name: 'its card changed', held: node(), next: node({ data: { card: { ...card }, density: 'standard' } }), kept: false },
    { name: 'a data field more', held: node(), next: node({ data: { card, density: 'standard', dimmed: true } }), kept: false },
    { name: 'held marked as a drop target', held: { ...node(), className: 'canvas-drop-target' }, next: node(), kept: false },
    { name: 'now in a frame', held: node(), next: node({ parentId: 'f1' }), kept: false },
  ])('$name: kept $kept', ({ held, next, kept }) => {
    const other = node({ id: 'k2' });
    const list = keepUnchanged([held, other], [next, node({ id: 'k2' })]);
    expect(list[0] === held).toBe(kept);
    expect(list[0] === next).toBe(!kept);
    expect(list[1]).toBe(other);
  });

  it('answers the held list itself when nothing changed, and a new one when a node came or went', () => {
    const held = [node(), node({ id: 'k2' })];
    expect(keepUnchanged(held, [node(), node({ id: 'k2' })])).toBe(held);
    const fewer = keepUnchanged(held, [node()]);
    expect(fewer).toEqual([held[0]]);
    expect(fewer[0]).toBe(held[0]);
    const edge = toFlowEdge({ id: 'link:a:b', kind: 'link', source: 'a', target: 'b', label: 'supports' });
    const edges = [edge];
    expect(keepUnchanged(edges, [toFlowEdge({ id: 'link:a:b', kind: 'link', source: 'a', target: 'b', label: 'supports' })])).toBe(edges);
  });
});

describe('a scene rebuilt for a change to one card hands the canvas that card alone', () => {
  const cards = [makeCard({ id: 'a' }), makeCard({ id: 'b', parentCardId: 'a', sortOrder: 0 }), makeCard({ id: 'c', parentCardId: 'a', sortOrder: 1 })];
  // Tags come from the notebook's tag rows, one list per card that has any: a, and c with none.
  const tagNames = new Map([
    ['a', ['red']],
    ['b', ['blue', 'red']],
  ]);
  const first = sceneInput(cards, { tagNames });
  it.each([
    { name: 'selected', input: { ...first, selectedId: 'b' } },
    { name: 'edited', input: { ...first, editingId: 'b' } },
    { name: 'retitled', input: { ...first, cards: cards.map((c) => (c.id === 'b' ? { ...c, displayTitle: 'New' } : c)) } },
  ])('$name', ({ input }) => {
    const held = buildScene(first).nodes.map(toFlowNode);
    const next = keepUnchanged(held, buildScene({ ...input, allCards: input.cards }).nodes.map(toFlowNode));
    expect(next.filter((n, i) => n !== held[i]).map((n) => n.id)).toEqual(['b']);
  });
});

describe("the canvas's measurement of a node is taken into the list only when it tells something new", () => {
  const given = { id: 'k1', position: { x: 0, y: 0 }, width: 248, height: 128 };
  it.each([
    { name: 'a card drawn at the size it was given', node: given, dimensions: { width: 248, height: 128 }, want: true },
    { name: 'a card measured before at that size', node: { ...given, measured: { width: 248, height: 128 } }, dimensions: { width: 248, height: 128 }, want: true },
    { name: 'a card drawn taller than it was given', node: given, dimensions: { width: 248, height: 150 }, want: false },
    { name: 'a card drawn narrower than it was given', node: given, dimensions: { width: 200, height: 128 }, want: false },
    { name: 'a card back at its size after it was measured larger', node: { ...given, measured: { width: 248, height: 150 } }, dimensions: { width: 248, height: 128 }, want: false },
    { name: 'a node given no size', node: { id: 'f1', position: { x: 0, y: 0 } }, dimensions: { width: 560, height: 520 }, want: false },
    { name: 'a node the list no longer holds', node: undefined, dimensions: { width: 248, height: 128 }, want: false },
    { name: 'a change without a size', node: given, dimensions: undefined, want: false },
  ])('$name: $want', ({ node, dimensions, want }) => {
    expect(measuredAsGiven({ dimensions }, node)).toBe(want);
  });
});
