// The scene as the canvas library takes it: nodes, edges and their styles.
import { type Edge, type Node, useUpdateNodeInternals } from '@xyflow/react';
import { useEffect } from 'react';
import type { SceneEdge, SceneNode } from '../model/scene';

export type FlowNode = Node<Record<string, unknown>>;

export function toFlowNode(n: SceneNode): FlowNode {
  const node: FlowNode = { id: n.id, type: n.type, position: n.position, selected: n.selected, data: n.data };
  if (n.type === 'frame') {
    node.width = n.width;
    node.height = n.height;
    node.zIndex = -1;
  } else if (n.parentId !== undefined) node.parentId = n.parentId;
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
