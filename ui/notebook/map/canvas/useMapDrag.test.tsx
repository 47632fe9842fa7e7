import { ReactFlowProvider, useReactFlowStoreApi } from '@xyflow/react';
import { act, render, renderHook, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { makeCard } from '../../../testSupport/cards';
import type { GeometryNode } from '../model/geometry';
import type { FlowNode } from './flowElements';
import { createShownStore, useShown } from './shownStore';
import { useMapDrag } from './useMapDrag';
import type { MapEdits } from './useMapEdits';

// Two root cards side by side; the pointer over the second makes the first its child.
const first = makeCard({ id: 'a', displayTitle: 'First' });
const second = makeCard({ id: 'b', displayTitle: 'Second' });
const node = (id: string, x: number): FlowNode => ({ id, type: 'card', position: { x, y: 0 }, width: 200, height: 80, data: {} });
const nodes = [node('a', 0), node('b', 400)];
const at = (x: number, y: number) => ({ clientX: x, clientY: y, altKey: false }) as unknown as MouseEvent;

function setup() {
  const renders = { count: 0 };
  const edits = { moveTo: vi.fn(async () => {}), dropOnto: vi.fn(async () => {}), moveMany: vi.fn(), moveOutOfGroup: vi.fn(), addLink: vi.fn() };
  const drawOnCanvas = vi.fn();
  const wrapper = ({ children }: { children: ReactNode }) => <ReactFlowProvider>{children}</ReactFlowProvider>;
  const hook = renderHook(
    () => {
      renders.count += 1;
      const drag = useMapDrag({
        nodes,
        setNodes: vi.fn(),
        drawOnCanvas,
        allCards: [first, second],
        byId: new Map([first, second].map((c) => [c.id, c])),
        lookup: new Map<string, GeometryNode>(nodes.map((n) => [n.id, n])),
        density: 'standard',
        size: { width: 800, height: 600 },
        edits: edits as unknown as MapEdits,
        selectedCardId: 'a',
        selectOwn: vi.fn(),
        altHeld: { current: false },
      });
      return { drag, canvas: useReactFlowStoreApi().optionsStore };
    },
    { wrapper },
  );
  return { hook, renders, edits };
}

describe('useMapDrag', () => {
  it('a drag shows its hint and bounds the camera without drawing the map again, and the drop clears both', () => {
    const { hook, renders, edits } = setup();
    const { drag, canvas } = hook.result.current;
    const unbounded = canvas.getState().translateExtent;
    const before = renders.count;

    act(() => drag.onNodeDragStart(at(100, 40), nodes[0]!, [nodes[0]!]));
    expect(canvas.getState().translateExtent).not.toEqual(unbounded);
    act(() => drag.onNodeDrag(at(100, 40), nodes[0]!, [nodes[0]!]));
    expect(drag.hint.get()).toBe('Pin card here');
    act(() => drag.onNodeDrag(at(450, 40), nodes[0]!, [nodes[0]!]));
    expect(drag.hint.get()).toBe('Make child of “Second”');
    expect(renders.count).toBe(before);

    act(() => drag.onNodeDragStop(at(450, 40), nodes[0]!, [nodes[0]!]));
    expect(drag.hint.get()).toBeNull();
    expect(canvas.getState().translateExtent).toEqual(unbounded);
    expect(edits.dropOnto).toHaveBeenCalledWith(first, 'b', 'Reparent card', undefined);
    expect(renders.count).toBe(before);
  });
});

describe('shown values', () => {
  function Shown({ store, onRender }: { store: ReturnType<typeof createShownStore<string | null>>; onRender: () => void }) {
    onRender();
    return <p>{useShown(store) ?? 'none'}</p>;
  }

  it('a change draws what shows it again, an equal value draws nothing', () => {
    const store = createShownStore<string | null>(null);
    const onRender = vi.fn();
    render(<Shown store={store} onRender={onRender} />);
    act(() => store.set('Pin card here'));
    expect(screen.getByText('Pin card here')).toBeTruthy();
    const drawn = onRender.mock.calls.length;
    act(() => store.set('Pin card here'));
    expect(onRender).toHaveBeenCalledTimes(drawn);
    act(() => store.set(null));
    expect(screen.getByText('none')).toBeTruthy();
  });
});
