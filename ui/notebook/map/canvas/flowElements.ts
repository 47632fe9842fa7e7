// The scene as the canvas library takes it: nodes, edges and their styles.
import { type Edge, type Node, type NodeHandle, Position, useUpdateNodeInternals } from '@xyflow/react';
import { useEffect } from 'react';
import { cardNodeBox } from '../model/nodeContent';
import type { SceneEdge, SceneNode } from '../model/scene';

export type FlowNode = Node<Record<string, unknown>>;

/**
 * Where a card node's two handles sit inside its box, as the canvas would measure them from the
 * card's style (nodes.css): the 8 px target on the left border (3 px wide), the 20 px "+" source on the
 * right border (1 px), both centred on the box's height.
 */
export function cardHandles(width: number, height: number): NodeHandle[] {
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

const treeEdgeStyle = { stroke: 'color-mix(in srgb, var(--muted-foreground) 62%, transparent)', strokeWidth: 1.6 };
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
        labelStyle: { fill: 'var(--muted-foreground)', fontSize: 10 },
        labelBgStyle: { fill: 'var(--card)' },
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
