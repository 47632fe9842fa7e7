import { renderHook } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import type { SceneNode } from '../model/scene';
import { useRemeasureFrames } from './flowElements';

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
