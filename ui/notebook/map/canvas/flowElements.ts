// The scene as the canvas library takes it: nodes, edges and their styles.
import { type Edge, type Node, type NodeHandle, Position, useUpdateNodeInternals } from '@xyflow/react';
import { useEffect } from 'react';
import { cardNodeBox } from '../model/nodeContent';
import type { GeometryNode } from '../model/geometry';
import type { SceneEdge, SceneNode } from '../model/scene';

export type FlowNode = Node<Record<string, unknown>>;

/**
 * Where a card node's two handles sit inside its box, as the canvas would measure them from the
 * card's style (nodes.css): the 8 px target on the left border (3 px wide), the 20 px "+" source on the
 * right border (1 px), both centred on the box's height.
 */
export function cardHandles(width: number, height: number): NodeHandle[] {
  const key = `${width}x${height}`;
  const known = handlesBySize.get(key);
  if (known) return known;
  const handles = sizedHandles(width, height);
  handlesBySize.set(key, handles);
  return handles;
}
// One list per card size, so an unchanged card's node stays the same value from scene to scene.
const handlesBySize = new Map<string, NodeHandle[]>();
function sizedHandles(width: number, height: number): NodeHandle[] {
  return [
    { id: null, type: 'target', position: Position.Left, x: 3 - 4, y: height / 2 - 4, width: 8, height: 8 },
    { id: null, type: 'source', position: Position.Right, x: width - 1 - 10, y: height / 2 - 10, width: 20, height: 20 },
  ];
}

/**
 * A card node carries its size and handles from the layout, so the canvas can place and cull it and
 * attach its edges without drawing it first: only the cards in view are ever drawn, also right after
 * the scene is rebuilt.
 */
export function toFlowNode(n: SceneNode): FlowNode {
  const node: FlowNode = { id: n.id, type: n.type, position: n.position, selected: n.selected, data: n.data };
  if (n.type === 'frame') {
    node.width = n.width;
    node.height = n.height;
    node.zIndex = -1;
  } else {
    const box = cardNodeBox[n.data.density];
    node.width = box.width;
    node.height = box.height;
    node.handles = cardHandles(box.width, box.height);
    if (n.parentId !== undefined) node.parentId = n.parentId;
  }
  return node;
}

/**
 * Whether the canvas measured a node at the size the node was given: the list learns nothing from it
 * (a node's size is read as its measured size, else its given one), so it is not taken in, and the
 * map is not drawn again for each card the canvas draws.
 */
export function measuredAsGiven(change: { dimensions?: { width: number; height: number } }, node: GeometryNode | undefined): boolean {
  const d = change.dimensions;
  if (d === undefined || node === undefined || node.width !== d.width || node.height !== d.height) return false;
  return node.measured === undefined || (node.measured.width === d.width && node.measured.height === d.height);
}

// Keys the canvas adds to a node it holds; a node it drew before is unchanged whatever they hold.
const canvasKeys = new Set(['measured', 'dragging', 'resizing']);
const sameValues = (a: object, b: object) => {
  const x = a as Record<string, unknown>;
  const y = b as Record<string, unknown>;
  const keys = Object.keys(x);
  return keys.length === Object.keys(y).length && keys.every((k) => Object.is(x[k], y[k]));
};
function drawsSame(next: object, held: object): boolean {
  const n = next as Record<string, unknown>;
  const h = held as Record<string, unknown>;
  for (const key of Object.keys(n)) {
    const a = n[key];
    const b = h[key];
    if (Object.is(a, b)) continue;
    // The position and the data are new objects in each scene: their values are compared.
    if ((key !== 'position' && key !== 'data') || typeof a !== 'object' || typeof b !== 'object' || a === null || b === null || !sameValues(a, b)) return false;
  }
  return Object.keys(h).every((key) => key in n || canvasKeys.has(key));
}

/**
 * The new scene's nodes (or edges), where each that draws the same as the one the canvas holds is
 * that one: the canvas then takes in only what changed, so a drop that moves one card of thousands
 * costs about one card. The held list itself when nothing changed, so nothing is drawn again.
 */
export function keepUnchanged<T extends { id: string }>(held: readonly T[], next: readonly T[]): T[] {
  const byId = new Map(held.map((n) => [n.id, n]));
  let same = held.length === next.length;
  const kept = next.map((n, i) => {
    const before = byId.get(n.id);
    const value = before !== undefined && drawsSame(n, before) ? before : n;
    if (value !== held[i]) same = false;
    return value;
  });
  return same ? (held as T[]) : kept;
}

const treeEdgeStyle = { stroke: 'color-mix(in srgb, var(--muted-foreground) 62%, transparent)', strokeWidth: 1.6 };
const linkLabelStyle = { fill: 'var(--muted-foreground)', fontSize: 10 };
const linkLabelBgStyle = { fill: 'var(--card)' };
const linkEdgeStyle = { stroke: 'var(--primary)', strokeDasharray: '5 4', strokeWidth: 1.75, opacity: 0.82 };

export function toFlowEdge(e: SceneEdge): Edge {
  return e.kind === 'tree'
    ? { id: e.id, source: e.source, target: e.target, type: 'smoothstep', interactionWidth: 20, style: treeEdgeStyle }
    : {
        id: e.id,
        source: e.source,
        target: e.target,
        interactionWidth: 20,
        style: linkEdgeStyle,
        label: e.label,
        labelStyle: linkLabelStyle,
        labelBgStyle: linkLabelBgStyle,
      };
}

/**
 * Every frame node is measured again once a new scene is drawn: its size and handles follow its members,
 * so connections would otherwise attach where its edge used to be. Waits a frame for the new nodes.
 */
export function useRemeasureFrames(scene: { nodes: readonly SceneNode[] }) {
  const update = useUpdateNodeInternals();
  useEffect(() => {
    const frames = scene.nodes.filter((n) => n.type === 'frame').map((n) => n.id);
    if (frames.length === 0) return;
    const frame = requestAnimationFrame(() => update(frames));
    return () => cancelAnimationFrame(frame);
  }, [scene, update]);
}
