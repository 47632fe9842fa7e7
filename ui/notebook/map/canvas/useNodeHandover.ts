// Hands a large map's nodes to the canvas a batch at a time, so that no one task takes them all in.
import { useEffect, useMemo, useRef, useState } from 'react';
import { afterNextPaint } from '../../../kit/model/nextPaint';
import type { Bounds } from '../model/camera';
import type { GeometryNode } from '../model/geometry';
import { nextBatch, nodesInView } from '../model/handover';

/** The nodes handed over so far: none yet (the first view is not known), some, or all. */
type Handed = 'waiting' | Set<string> | 'all';

export interface Handover<N, E> {
  nodes: N[];
  edges: E[];
  /** True once the canvas holds every node. */
  done: boolean;
}

/**
 * What the canvas is given of `nodes` and `edges`. A map of more than `batch` nodes starts with
 * nothing, then, once `firstView` (the part of the map the camera shows first, in canvas units) is
 * known, the nodes in it with their frames, then `batch` more after each painted frame, in list
 * order; the edges whose two ends it holds. Later lists (the scene rebuilt mid-way) are filtered the
 * same way, and their new nodes follow in later batches. Once it holds every node it is given the
 * lists themselves. A smaller map is handed over whole at once.
 */
export function useNodeHandover<N extends GeometryNode, E extends { source: string; target: string }>(
  nodes: N[],
  edges: E[],
  firstView: Bounds | null,
  batch = 250,
): Handover<N, E> {
  const [handed, setHanded] = useState<Handed>(() => (nodes.length <= batch ? 'all' : 'waiting'));
  const latest = useRef(nodes);
  latest.current = nodes;
  // The first view's nodes in a task of their own, not in the frame that moves the camera.
  useEffect(() => {
    if (handed !== 'waiting' || firstView === null) return;
    const timer = setTimeout(() => {
      const list = latest.current;
      const first = nodesInView(list, new Map(list.map((n) => [n.id, n])), firstView);
      setHanded(first.size >= list.length ? 'all' : first);
    });
    return () => clearTimeout(timer);
  }, [handed, firstView]);
  useEffect(() => {
    if (!(handed instanceof Set)) return;
    return afterNextPaint(() => {
      const list = latest.current;
      setHanded(nextBatch(list, new Map(list.map((n) => [n.id, n])), handed, batch) ?? 'all');
    });
  }, [handed, batch]);

  const shownNodes = useMemo(() => (handed === 'all' ? nodes : handed === 'waiting' ? [] : nodes.filter((n) => handed.has(n.id))), [nodes, handed]);
  const shownEdges = useMemo(
    () => (handed === 'all' ? edges : handed === 'waiting' ? [] : edges.filter((e) => handed.has(e.source) && handed.has(e.target))),
    [edges, handed],
  );
  return { nodes: shownNodes, edges: shownEdges, done: handed === 'all' };
}
