// Hands a large map's nodes to the canvas a batch at a time, so that no one task takes them all in.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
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
/**
 * The first of them come two at a time: the page draws its first cards with code it has not run yet.
 * A frame that took longer than two frames' time to draw a hand halves the next one.
 */
export const handoverFirstSlice = 2;
export const handoverSlowFrameMs = 34;

export interface HandoverOptions {
  /** False while the list is a stand-in for the scene being built: nothing is handed yet. */
  listed?: boolean;
  /** How many of the first view's nodes are handed at a time (all at once by default). */
  viewBatch?: number;
  /**
   * True while the camera's first move is under way: only the nodes the canvas shows at the moment
   * (`shownView`) are handed, and nothing else until the move ends, so no frame of the move draws a
   * crowd of nodes handed earlier that it brings into view at once.
   */
  moving?: boolean;
  /** The part of the map the canvas shows now, in canvas units. */
  shownView?: () => Bounds;
  /**
   * How many of the first view's nodes the first hand holds (`viewBatch` by default). Each later hand
   * holds half as many as the one before when the frame that drew that one took over `slowFrameMs`,
   * twice as many (up to `viewBatch`) when it did not.
   */
  firstSlice?: number;
  slowFrameMs?: number;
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
 * known, the nodes in it with their frames, up to `viewBatch` of them after each painted frame (while
 * the camera's first move is under way, only those it shows at that moment), then `batch` more after
 * each painted frame, in list order; the edges whose two ends it holds. Later lists (the scene rebuilt
 * mid-way) are filtered the same way, and their new nodes follow in later batches. Once it holds every node it is given the
 * lists themselves. A smaller map is handed over whole at once.
 */
export function useNodeHandover<N extends GeometryNode, E extends { source: string; target: string }>(
  nodes: N[],
  edges: E[],
  firstView: Bounds | null,
  batch = handoverBatch,
  { listed = true, viewBatch = Infinity, moving = false, shownView, firstSlice = viewBatch, slowFrameMs = Infinity }: HandoverOptions = {},
): Handover<N, E> {
  const firstHanded = (): Handed => (!listed ? 'unlisted' : nodes.length <= batch ? 'all' : 'waiting');
  const [handed, setHanded] = useState<Handed>(firstHanded);
  if (handed === 'unlisted' && listed) setHanded(firstHanded());
  const latest = useRef(nodes);
  latest.current = nodes;
  // The first view's nodes, in list order; those not handed yet go before any others.
  const inView = useRef<string[]>([]);
  // How many of the first view's nodes the next hand holds, and when the last hand was made.
  const slice = useRef(firstSlice);
  const handedAt = useRef<number | null>(null);
  const hand = (next: Handed) => {
    handedAt.current = performance.now();
    setHanded(next);
  };
  // Whether the camera's first move is under way, and what it shows, read when each hand is made.
  const following = useRef<(() => Bounds) | null>(null);
  following.current = moving && shownView !== undefined ? shownView : null;
  // The first view's nodes in a task of their own, not in the frame that moves the camera, asked for as
  // the render that knows the first view is committed.
  useLayoutEffect(() => {
    if (handed !== 'waiting' || firstView === null) return;
    const timer = setTimeout(() => {
      const list = latest.current;
      const lookup = new Map(list.map((n) => [n.id, n]));
      const first = nodesInView(list, lookup, firstView);
      inView.current = [...first];
      const shown = following.current;
      const size = slice.current;
      if (shown) hand(nextOf([...nodesInView(list, lookup, shown())], lookup, new Set(), size) ?? new Set());
      else hand(first.size >= list.length ? 'all' : (nextOf(inView.current, lookup, new Set(), size) ?? first));
    });
    return () => clearTimeout(timer);
  }, [handed, firstView, viewBatch]);
  useEffect(() => {
    if (!(handed instanceof Set)) return;
    const step = () => {
      // The frame that drew the last hand, once: a frame of the move that handed nothing tells nothing.
      if (handedAt.current !== null) {
        const ranLong = performance.now() - handedAt.current > slowFrameMs;
        slice.current = ranLong ? Math.max(1, Math.floor(slice.current / 2)) : Math.min(viewBatch, slice.current * 2);
        handedAt.current = null;
      }
      const list = latest.current;
      const lookup = new Map(list.map((n) => [n.id, n]));
      const shown = following.current;
      if (shown) {
        // A frame of the move with nothing new in view hands nothing: the next painted frame looks again.
        const next = nextOf([...nodesInView(list, lookup, shown())], lookup, handed, slice.current);
        if (next) hand(next);
        else cancel = afterNextPaint(step);
        return;
      }
      hand(nextOf(inView.current, lookup, handed, slice.current) ?? nextBatch(list, lookup, handed, batch) ?? 'all');
    };
    let cancel = afterNextPaint(step);
    return () => cancel();
  }, [handed, batch, viewBatch, slowFrameMs]);

  const shownNodes = useMemo(() => (handed === 'all' ? nodes : !(handed instanceof Set) ? [] : nodes.filter((n) => handed.has(n.id))), [nodes, handed]);
  const shownEdges = useMemo(
    () => (handed === 'all' ? edges : !(handed instanceof Set) ? [] : edges.filter((e) => handed.has(e.source) && handed.has(e.target))),
    [edges, handed],
  );
  return { nodes: shownNodes, edges: shownEdges, done: handed === 'all' };
}
