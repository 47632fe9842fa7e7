import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Bounds } from '../model/camera';
import type { GeometryNode } from '../model/geometry';
import { type HandoverOptions, useNodeHandover } from './useNodeHandover';

// Cards of 100 x 50 in a column, 100 apart; the frame far to the right with two members inside it.
const card = (i: number): GeometryNode => ({ id: `c${i}`, position: { x: 0, y: i * 100 }, width: 100, height: 50 });
const frame: GeometryNode = { id: 'frame', type: 'frame', position: { x: 5000, y: 0 }, width: 400, height: 400 };
const member = (i: number): GeometryNode => ({ id: `m${i}`, position: { x: 10, y: 10 + i * 60 }, parentId: 'frame', width: 100, height: 50 });
const edge = (source: string, target: string) => ({ id: `${source}>${target}`, source, target });

const cards = (n: number) => Array.from({ length: n }, (_, i) => card(i));
// The two members come long before their frame, as a scene may list them.
const map = [...cards(20).slice(0, 8), member(0), member(1), ...cards(20).slice(8), frame];
const edges = [edge('c0', 'c1'), edge('c1', 'c19'), edge('c5', 'm1'), edge('m0', 'm1')];
// Cards 2 to 4.
const firstView: Bounds = { x: -50, y: 230, width: 80, height: 200 };

const ids = (list: readonly { id: string }[]) => list.map((n) => n.id);

beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame'] }));
afterEach(() => vi.useRealTimers());

/** One painted frame: its animation frame, then the timer set in it. */
const paint = () => act(() => void vi.advanceTimersByTime(17));

interface Props {
  nodes: GeometryNode[];
  edges: typeof edges;
  view: Bounds | null;
  listed?: boolean;
}

function setup(nodes: GeometryNode[], batch: number, options: HandoverOptions = {}) {
  return renderHook(({ nodes: list, edges: links, view, listed }: Props) => useNodeHandover(list, links, view, batch, { ...options, listed }), {
    initialProps: { nodes, edges, view: null, listed: options.listed } as Props,
  });
}

describe('useNodeHandover', () => {
  it('hands a map of at most one batch over whole at once, as the lists themselves', () => {
    const hook = setup(map, map.length);
    expect(hook.result.current.nodes).toBe(map);
    expect(hook.result.current.edges).toBe(edges);
    expect(hook.result.current.done).toBe(true);
  });

  it('hands nothing before the first view, then its nodes, then a batch after each painted frame until it gives the lists', () => {
    const hook = setup(map, 5);
    paint();
    expect(hook.result.current.nodes).toEqual([]);
    expect(hook.result.current.edges).toEqual([]);

    hook.rerender({ nodes: map, edges, view: firstView });
    act(() => void vi.advanceTimersByTime(0));
    expect(ids(hook.result.current.nodes)).toEqual(['c2', 'c3', 'c4']);
    expect(hook.result.current.done).toBe(false);

    const hands = [ids(hook.result.current.nodes)];
    for (let i = 0; i < 10 && !hook.result.current.done; i++) {
      paint();
      hands.push(ids(hook.result.current.nodes));
      const held = new Set(ids(hook.result.current.nodes));
      // Only edges whose two ends the canvas holds, and a member only with its frame.
      expect(hook.result.current.edges.every((e) => held.has(e.source) && held.has(e.target))).toBe(true);
      if (held.has('m0') || held.has('m1')) expect(held.has('frame')).toBe(true);
    }
    // Each hand keeps what the last one had and adds at most a batch (and a frame of a member).
    for (let i = 1; i < hands.length; i++) {
      expect(hands[i]!.filter((id) => hands[i - 1]!.includes(id))).toEqual(hands[i - 1]);
      expect(hands[i]!.length - hands[i - 1]!.length).toBeLessThanOrEqual(6);
      expect(new Set(hands[i]).size).toBe(hands[i]!.length);
    }
    // The first view, then the 20 other nodes in four batches.
    expect(hands.length).toBe(5);
    expect(hook.result.current.nodes).toBe(map);
    expect(hook.result.current.edges).toBe(edges);
    paint();
    expect(hook.result.current.nodes).toBe(map);
  });

  it('hands nothing while the list stands in for a scene being built, then judges the list it is given', () => {
    const hook = setup([], map.length, { listed: false });
    paint();
    expect(hook.result.current.nodes).toEqual([]);
    expect(hook.result.current.done).toBe(false);
    hook.rerender({ nodes: map, edges, view: null, listed: true });
    expect(hook.result.current.nodes).toBe(map);
    expect(hook.result.current.done).toBe(true);
  });

  it("hands the first view's nodes a few at a time, one hand per painted frame, before any other node", () => {
    const hook = setup(map, 5, { viewBatch: 2 });
    hook.rerender({ nodes: map, edges, view: firstView, listed: true });
    act(() => void vi.advanceTimersByTime(0));
    expect(ids(hook.result.current.nodes)).toEqual(['c2', 'c3']);
    paint();
    expect(ids(hook.result.current.nodes)).toEqual(['c2', 'c3', 'c4']);
    paint();
    // Then the others, a batch at a time in list order.
    expect(ids(hook.result.current.nodes)).toEqual(['c0', 'c1', 'c2', 'c3', 'c4', 'c5', 'c6', 'c7']);
  });

  it('follows a scene rebuilt mid-way: no node lost, none twice, a removed one gone, a moved one where it is now', () => {
    const hook = setup(map, 5);
    hook.rerender({ nodes: map, edges, view: firstView });
    paint();
    paint();
    // c3 (handed) is removed, c2 (handed) moves, c7 (handed in the last batch or not) stays, a new card comes.
    const moved = { ...card(2), position: { x: 40, y: 200 } };
    const next = [moved, ...map.filter((n) => n.id !== 'c2' && n.id !== 'c3'), card(30)];
    const nextEdges = [edge('c1', 'c30'), edge('c3', 'c4')];
    hook.rerender({ nodes: next, edges: nextEdges, view: firstView });
    expect(ids(hook.result.current.nodes)).not.toContain('c3');
    expect(hook.result.current.nodes.find((n) => n.id === 'c2')).toBe(moved);
    for (let i = 0; i < 10 && !hook.result.current.done; i++) {
      paint();
      const handed = ids(hook.result.current.nodes);
      expect(new Set(handed).size).toBe(handed.length);
      expect(handed.every((id) => next.some((n) => n.id === id))).toBe(true);
    }
    expect(hook.result.current.nodes).toBe(next);
    expect(hook.result.current.edges).toBe(nextEdges);
  });

  it("while the camera's first move is under way, hands only nodes it shows at that moment, then the rest once it ends", () => {
    // The first view spans the move, from cards 2 to 4 on the left to a column far to the right.
    const right = Array.from({ length: 6 }, (_, i): GeometryNode => ({ id: `r${i}`, position: { x: 3000, y: i * 100 }, width: 100, height: 50 }));
    const list = [...map, ...right];
    const span: Bounds = { x: -50, y: 0, width: 3200, height: 700 };
    const rightView: Bounds = { x: 2950, y: -50, width: 200, height: 300 };
    let shown: Bounds = firstView;
    const hook = renderHook(({ moving }: { moving: boolean }) => useNodeHandover(list, edges, span, 5, { viewBatch: 2, moving, shownView: () => shown }), {
      initialProps: { moving: true },
    });
    act(() => void vi.advanceTimersByTime(0));
    expect(ids(hook.result.current.nodes)).toEqual(['c2', 'c3']);
    paint();
    expect(ids(hook.result.current.nodes)).toEqual(['c2', 'c3', 'c4']);
    // Frames of the move with nothing new in view hand nothing, however many nodes the first view holds.
    paint();
    paint();
    expect(ids(hook.result.current.nodes)).toEqual(['c2', 'c3', 'c4']);
    shown = rightView;
    paint();
    expect(ids(hook.result.current.nodes)).toEqual(['c2', 'c3', 'c4', 'r0', 'r1']);
    paint();
    expect(ids(hook.result.current.nodes)).toEqual(['c2', 'c3', 'c4', 'r0', 'r1', 'r2']);
    paint();
    expect(hook.result.current.nodes).toHaveLength(6);
    // The move ends: the rest of the first view, then every other node, until the canvas holds the list.
    hook.rerender({ moving: false });
    for (let i = 0; i < 40 && !hook.result.current.done; i++) paint();
    expect(hook.result.current.nodes).toBe(list);
  });

  it('halves the next hand of the first view after a frame that drew one slowly, and doubles it after a quick one', () => {
    const column = cards(30);
    const all: Bounds = { x: -50, y: -50, width: 200, height: 2000 };
    let clock = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => clock);
    const hook = renderHook(() => useNodeHandover(column, [], all, 5, { viewBatch: 4, firstSlice: 1, slowFrameMs: 30 }));
    act(() => void vi.advanceTimersByTime(0));
    const sizes = [hook.result.current.nodes.length];
    // How long each frame after a hand took to draw it, in ms.
    for (const took of [10, 10, 10, 60, 45, 10, 50, 10]) {
      const before = hook.result.current.nodes.length;
      clock += took;
      paint();
      sizes.push(hook.result.current.nodes.length - before);
    }
    expect(sizes).toEqual([1, 2, 4, 4, 2, 1, 2, 1, 2]);
  });
});
