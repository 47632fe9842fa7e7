import type { Card } from '../../../shell/bridge/types';
import { cardCentre, type Size } from './camera';
import type { Point } from './layout';

/** What the geometry needs of a canvas node; its position is relative to its parent node when it has one. */
export interface GeometryNode {
  id: string;
  type?: string;
  position: Point;
  parentId?: string;
  width?: number | null;
  height?: number | null;
  measured?: { width?: number; height?: number };
}

export type NodeLookup = ReadonlyMap<string, GeometryNode>;

/** The node's position in canvas coordinates. Stops at a missing parent or an id already seen. */
export function absolutePosition(node: GeometryNode, lookup: NodeLookup): Point {
  let x = node.position.x;
  let y = node.position.y;
  const seen = new Set<string>([node.id]);
  let parentId = node.parentId;
  while (parentId !== undefined && !seen.has(parentId)) {
    const parent = lookup.get(parentId);
    if (!parent) break;
    seen.add(parentId);
    x += parent.position.x;
    y += parent.position.y;
    parentId = parent.parentId;
  }
  return { x, y };
}

export function relativeTo(point: Point, container: GeometryNode, lookup: NodeLookup): Point {
  const origin = absolutePosition(container, lookup);
  return { x: point.x - origin.x, y: point.y - origin.y };
}

/** The frame a node lies in: itself when it is a frame, else its parent node. */
export function containingFrame(node: GeometryNode, lookup: NodeLookup): GeometryNode | null {
  if (node.type === 'frame') return node;
  return node.parentId !== undefined ? (lookup.get(node.parentId) ?? null) : null;
}

/**
 * The position a manually placed card keeps when it moves under a new parent: where it stands now,
 * made relative to the new parent's frame. Null for a card the layout places or a missing node.
 */
export function keptPositionForReparent(
  card: Pick<Card, 'posX' | 'posY'>,
  cardNode: GeometryNode | null | undefined,
  newParentNode: GeometryNode | null | undefined,
  lookup: NodeLookup,
): Point | null {
  if (card.posX === null || card.posY === null || !cardNode || !newParentNode) return null;
  const absolute = absolutePosition(cardNode, lookup);
  const frame = containingFrame(newParentNode, lookup);
  return frame ? relativeTo(absolute, frame, lookup) : absolute;
}

export function nodeSize(node: GeometryNode): Size {
  return {
    width: node.measured?.width ?? node.width ?? 0,
    height: node.measured?.height ?? node.height ?? 0,
  };
}

/** The node's measured size, else its declared size, else `fallback` (the density's card size). */
export function nodeSizeOr(node: GeometryNode, fallback: Size): Size {
  return {
    width: node.measured?.width ?? node.width ?? fallback.width,
    height: node.measured?.height ?? node.height ?? fallback.height,
  };
}

/** The centre of the node's box on the canvas; an unmeasured node counts as `fallback` in size. */
export const nodeCentre = (node: GeometryNode, lookup: NodeLookup, fallback: Size): Point =>
  cardCentre(absolutePosition(node, lookup), nodeSizeOr(node, fallback));

/** A spot just right of a frame, level with the node. */
export function besideFrame(node: GeometryNode, frameNode: GeometryNode, gap: number, lookup: NodeLookup): Point {
  return {
    x: absolutePosition(frameNode, lookup).x + nodeSize(frameNode).width + gap,
    y: absolutePosition(node, lookup).y,
  };
}
