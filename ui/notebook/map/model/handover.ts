// Which nodes a large map hands to the canvas first, and in which batches the rest follow: the canvas
// takes in every node it is given in one go, so thousands at once hold the page for a long task.
import type { Bounds } from './camera';
import { absolutePosition, type GeometryNode, type NodeLookup } from './geometry';

/** The part of the canvas a viewport shows in a pane, in canvas units. */
export function viewBounds(viewport: { x: number; y: number; zoom: number }, pane: { width: number; height: number }): Bounds {
  return { x: -viewport.x / viewport.zoom, y: -viewport.y / viewport.zoom, width: pane.width / viewport.zoom, height: pane.height / viewport.zoom };
}

/** The nodes whose box meets `view`, with the parents they are drawn inside, in list order. */
export function nodesInView(nodes: readonly GeometryNode[], lookup: NodeLookup, view: Bounds): Set<string> {
  const ids = new Set<string>();
  for (const node of nodes) {
    const at = absolutePosition(node, lookup);
    const width = node.width ?? node.measured?.width ?? 0;
    const height = node.height ?? node.measured?.height ?? 0;
    if (at.x < view.x + view.width && at.x + width > view.x && at.y < view.y + view.height && at.y + height > view.y) withParents(node, lookup, ids);
  }
  return ids;
}

/**
 * `admitted` with the next `size` nodes of `nodes` it does not hold yet, each with its parents (the
 * canvas places a member inside its frame only when it holds the frame). Null once it holds them all.
 */
export function nextBatch(nodes: readonly GeometryNode[], lookup: NodeLookup, admitted: ReadonlySet<string>, size: number): Set<string> | null {
  const next = new Set(admitted);
  let added = 0;
  for (const node of nodes) {
    if (next.has(node.id)) continue;
    if (added >= size) return next;
    added += withParents(node, lookup, next);
  }
  return null;
}

/**
 * `admitted` with up to `size` more of the nodes `wanted` names (in its order, each with its parents),
 * skipping those no longer in `lookup`. Null once it holds every one of them.
 */
export function nextOf(wanted: readonly string[], lookup: NodeLookup, admitted: ReadonlySet<string>, size: number): Set<string> | null {
  const next = new Set(admitted);
  let added = 0;
  for (const id of wanted) {
    const node = lookup.get(id);
    if (node === undefined || next.has(id)) continue;
    if (added >= size) return next;
    added += withParents(node, lookup, next);
  }
  return added > 0 ? next : null;
}

/** Adds the node and its parents to `ids`; answers how many were new. */
function withParents(node: GeometryNode, lookup: NodeLookup, ids: Set<string>): number {
  let added = 0;
  let at: GeometryNode | undefined = node;
  while (at !== undefined && !ids.has(at.id)) {
    ids.add(at.id);
    added++;
    at = at.parentId !== undefined ? lookup.get(at.parentId) : undefined;
  }
  return added;
}
