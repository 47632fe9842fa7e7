import { describe, expect, it } from 'vitest';
import { absolutePosition, besideFrame, containingFrame, type GeometryNode, keptPositionForReparent, nodeSize } from './geometry';

const nodes: GeometryNode[] = [
  { id: 'F', type: 'frame', position: { x: 100, y: 100 }, width: 400, height: 300 },
  { id: 'm', type: 'card', position: { x: 18, y: 30 }, parentId: 'F', measured: { width: 248, height: 128 } },
  { id: 'top', type: 'card', position: { x: 700, y: 50 }, width: 200, height: 60 },
  { id: 'lost', type: 'card', position: { x: 5, y: 5 }, parentId: 'gone' },
];
const lookup = new Map(nodes.map((n) => [n.id, n]));
const get = (id: string) => lookup.get(id)!;

describe('geometry through frames', () => {
  it.each([
    { id: 'm', want: { x: 118, y: 130 } },
    { id: 'top', want: { x: 700, y: 50 } },
    { id: 'lost', want: { x: 5, y: 5 } },
  ])('absolute position of $id', ({ id, want }) => {
    expect(absolutePosition(get(id), lookup)).toEqual(want);
  });

  it('containing frame: itself, its parent, or none', () => {
    expect(containingFrame(get('F'), lookup)?.id).toBe('F');
    expect(containingFrame(get('m'), lookup)?.id).toBe('F');
    expect(containingFrame(get('top'), lookup)).toBeNull();
  });

  const kept = [
    { name: 'into a frame member: relative to that frame', card: { posX: 1, posY: 1 }, node: 'top', parent: 'm', want: { x: 600, y: -50 } },
    { name: 'out of a frame to a top-level card: canvas coordinates', card: { posX: 1, posY: 1 }, node: 'm', parent: 'top', want: { x: 118, y: 130 } },
    { name: 'onto the frame itself', card: { posX: 1, posY: 1 }, node: 'top', parent: 'F', want: { x: 600, y: -50 } },
    { name: 'no manual position', card: { posX: null, posY: 1 }, node: 'top', parent: 'm', want: null },
    { name: 'missing node', card: { posX: 1, posY: 1 }, node: 'absent', parent: 'm', want: null },
  ];
  it.each(kept)('kept position: $name', ({ card, node, parent, want }) => {
    expect(keptPositionForReparent(card, lookup.get(node), lookup.get(parent), lookup)).toEqual(want);
  });

  it('sizes: measured, else declared, else 0; beside a frame', () => {
    expect(nodeSize(get('m'))).toEqual({ width: 248, height: 128 });
    expect(nodeSize(get('top'))).toEqual({ width: 200, height: 60 });
    expect(nodeSize(get('lost'))).toEqual({ width: 0, height: 0 });
    expect(besideFrame(get('m'), get('F'), 40, lookup)).toEqual({ x: 540, y: 130 });
  });
});
