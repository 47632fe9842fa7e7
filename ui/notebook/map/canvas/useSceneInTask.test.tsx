import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeCard } from '../../../testSupport/cards';
import { sceneInput } from '../../../testSupport/mapScene';
import { memoizedSceneBuilder, type Scene, type SceneInput } from '../model/scene';
import { useSceneInTask } from './useSceneInTask';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('useSceneInTask', () => {
  const none: Scene = { nodes: [], edges: [] };

  function setup(first: SceneInput) {
    const memo = memoizedSceneBuilder();
    const built: string[][] = [];
    const builder = Object.assign(
      (input: SceneInput) => {
        if (memo.held(input) === null) built.push(input.cards.map((c) => c.id));
        return memo(input);
      },
      { held: memo.held },
    );
    const hook = renderHook(({ input }) => useSceneInTask(builder, input, none), { initialProps: { input: first } });
    return { hook, built };
  }
  const ids = (scene: Scene) => scene.nodes.map((n) => n.id);

  it('builds the first scene and each changed one in a task after the render, drawing the one before meanwhile', () => {
    const before = sceneInput([makeCard({ id: 'a' })]);
    const { hook, built } = setup(before);
    expect(hook.result.current).toBe(none);
    expect(built).toEqual([]);
    act(() => vi.runOnlyPendingTimers());
    expect(ids(hook.result.current)).toEqual(['a']);

    // A drop moves a card: the render that hears of it draws the scene it had, and builds nothing.
    const drawn = hook.result.current;
    const moved = sceneInput([makeCard({ id: 'a', posX: 40, posY: 30 }), makeCard({ id: 'b' })]);
    hook.rerender({ input: moved });
    expect(hook.result.current).toBe(drawn);
    expect(built).toEqual([['a']]);
    act(() => vi.runOnlyPendingTimers());
    expect(ids(hook.result.current)).toEqual(['a', 'b']);
    expect(built).toEqual([['a'], ['a', 'b']]);

    // The same input again is drawn at once, from the builder's memory.
    hook.rerender({ input: { ...moved } });
    expect(hook.result.current).not.toBe(drawn);
    expect(ids(hook.result.current)).toEqual(['a', 'b']);
    expect(built).toHaveLength(2);
  });

  it('inputs changed again before the build are built once, the last of them', () => {
    const { hook, built } = setup(sceneInput([makeCard({ id: 'a' })]));
    act(() => vi.runOnlyPendingTimers());
    hook.rerender({ input: sceneInput([makeCard({ id: 'b' })]) });
    hook.rerender({ input: sceneInput([makeCard({ id: 'c' })]) });
    act(() => vi.runOnlyPendingTimers());
    expect(ids(hook.result.current)).toEqual(['c']);
    expect(built).toEqual([['a'], ['c']]);
  });
});
