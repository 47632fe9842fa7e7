// Hands a large map's nodes to the canvas a batch at a time, so that no one task takes them all in.
import { useEffect, useMemo, useRef, useState } from 'react';
import { afterNextPaint } from '../../../kit/model/nextPaint';
import type { Bounds } from '../model/camera';
import type { GeometryNode } from '../model/geometry';
import { nextBatch, nextOf, nodesInView } from '../model/handover';

/** How many nodes are handed to the canvas after each painted frame. */
export const handoverBatch = 250;
/**
 * How many of the first view's nodes are handed at a time: each is drawn in the frame after it is
 * handed, and a view full of cards drawn in one frame holds the page for a long task.
 */
export const handoverViewBatch = 8;

export interface HandoverOptions {
  /** False while the list is a stand-in for the scene being built: nothing is handed yet. */
  listed?: boolean;
  /** How many of the first view's nodes are handed at a time (all at once by default). */
  viewBatch?: number;
}

/** The nodes handed over so far: none yet (the list or its first view is not known), some, or all. */
type Handed = 'unlisted' | 'waiting' | Set<string> | 'all';

export interface Handover<N, E> {
  nodes: N[];
  edges: E[];
  /** True once the canvas holds every node. */
  done: boolean;
}

/**
 * What the canvas is given of `nodes` and `edges`: nothing until `listed` says the list is the map's
 * own (not a stand-in while it is built). A map of more than `batch` nodes starts with
 * nothing, then, once `firstView` (the part of the map the camera shows first, in canvas units) is
 * known, the nodes in it with their frames, `viewBatch` of them after each painted frame, then
 * `batch` more after each painted frame, in list order; the edges whose two ends it holds. Later lists (the scene rebuilt mid-way) are filtered the
 * same way, and their new nodes follow in later batches. Once it holds every node it is given the
 * lists themselves. A smaller map is handed over whole at once.
 */
export function useNodeHandover<N extends GeometryNode, E extends { source: string; target: string }>(
  nodes: N[],
  edges: E[],
  firstView: Bounds | null,
  batch = handoverBatch,
  { listed = true, viewBatch = Infinity }: HandoverOptions = {},
): Handover<N, E> {
  const firstHanded = (): Handed => (!listed ? 'unlisted' : nodes.length <= batch ? 'all' : 'waiting');
  const [handed, setHanded] = useState<Handed>(firstHanded);
  if (handed === 'unlisted' && listed) setHanded(firstHanded());
  const latest = useRef(nodes);
  latest.current = nodes;
  // The first view's nodes, in list order; those not handed yet go before any others.
  const inView = useRef<string[]>([]);
  // The first view's nodes in a task of their own, not in the frame that moves the camera.
  useEffect(() => {
    if (handed !== 'waiting' || firstView === null) return;
    const timer = setTimeout(() => {
      const list = latest.current;
      const lookup = new Map(list.map((n) => [n.id, n]));
      const first = nodesInView(list, lookup, firstView);
      inView.current = [...first];
      setHanded(first.size >= list.length ? 'all' : (nextOf(inView.current, lookup, new Set(), viewBatch) ?? first));
    });
    return () => clearTimeout(timer);
  }, [handed, firstView, viewBatch]);
  useEffect(() => {
    if (!(handed instanceof Set)) return;
    return afterNextPaint(() => {
      const list = latest.current;
      const lookup = new Map(list.map((n) => [n.id, n]));
      setHanded(nextOf(inView.current, lookup, handed, viewBatch) ?? nextBatch(list, lookup, handed, batch) ?? 'all');
    });
  }, [handed, batch, viewBatch]);

  const shownNodes = useMemo(() => (handed === 'all' ? nodes : !(handed instanceof Set) ? [] : nodes.filter((n) => handed.has(n.id))), [nodes, handed]);
  const shownEdges = useMemo(
    () => (handed === 'all' ? edges : !(handed instanceof Set) ? [] : edges.filter((e) => handed.has(e.source) && handed.has(e.target))),
    [edges, handed],
  );
  return { nodes: shownNodes, edges: shownEdges, done: handed === 'all' };
}
