// The map's camera: fits from the scene's own boxes, the first view of a notebook, centring on a card
// selected elsewhere, and the fits a change of focus scope or a tidy asks for.
import { useReactFlow } from '@xyflow/react';
import { type RefObject, useCallback, useEffect, useRef, useState } from 'react';
import type { Size } from '../model/camera';
import type { Card } from '../../../shell/bridge/types';
import { type Bounds, boundsOf, cameraMoves, type FitMove, fitViewport, firstViewport, moveDuration, type Viewport } from '../model/camera';
import { type DropBox, inScope } from '../model/edits';
import { type GeometryNode, nodeCentre } from '../model/geometry';
import { viewBounds } from '../model/handover';
import { readSavedViewport } from '../model/preferences';
import type { KeptCamera } from './mapSession';
import { useShownStore } from './shownStore';
import { mapStorage } from './useMapPreferences';

/** A fit the camera owes once the scene has settled: after a change of focus scope, or after a tidy. */
export type PendingFit = 'tidy' | 'focus' | null;

/**
 * The fit owed and a count of requests: a request that changes nothing on the map (entering the scope
 * already shown, a tidy with nothing to clear) rebuilds no scene, so the count is what lets it settle
 * at once instead of waiting for some later change.
 */
export function usePendingFit() {
  const pending = useRef<PendingFit>(null);
  const [asked, setAsked] = useState(0);
  const request = useCallback((kind: Exclude<PendingFit, null>) => {
    pending.current = kind;
    setAsked((n) => n + 1);
  }, []);
  return { pending, asked, request };
}

const prefersReducedMotion = () => typeof window !== 'undefined' && !!window.matchMedia?.('(prefers-reduced-motion: reduce)').matches;

/**
 * Fits from the scene's own boxes: the canvas's fit waits for every node to be measured and centres on
 * the bounds even when the least zoom cannot show them, which leaves a large map out of view.
 */
export function useFit(pane: RefObject<HTMLDivElement | null>, boxes: RefObject<() => DropBox[]>) {
  const flow = useReactFlow();
  const reduced = prefersReducedMotion();
  const fitTo = useCallback(
    (move: FitMove) => {
      const box = pane.current?.getBoundingClientRect();
      const vp = fitViewport(boxes.current(), { width: box?.width ?? 0, height: box?.height ?? 0 }, move);
      if (vp) void flow.setViewport(vp, { duration: moveDuration(move.durationMs, reduced) });
    },
    [flow, reduced, pane, boxes],
  );
  /** Fits all nodes on the next animation frame, once the scene just asked for is drawn. */
  const fitAll = useCallback(() => void requestAnimationFrame(() => fitTo(cameraMoves.fitAll)), [fitTo]);
  return { reduced, fitTo, fitAll };
}

export interface CameraInput {
  notebookId: string;
  pane: RefObject<HTMLDivElement | null>;
  boxes: RefObject<() => DropBox[]>;
  fit: ReturnType<typeof useFit>;
  hasNodes: boolean;
  lookup: Map<string, GeometryNode>;
  selectedCardId: string | null;
  /** The card the canvas selected itself; a selection made elsewhere differs from it. */
  ownSelection: RefObject<string | null>;
  pendingFit: ReturnType<typeof usePendingFit>;
  /** Changes whenever the scene is rebuilt, which is when a pending fit may apply. */
  scene: unknown;
  allCards: Card[];
  focusId: string | null;
  /** The density's card size, for a node not measured yet. */
  cardSize: Size;
  setZoom: (zoom: number) => void;
  /** Where the workspace keeps the camera while the map is not shown; absent, every mount starts afresh. */
  kept?: { camera: KeptCamera | null };
}

/**
 * The camera moves the canvas makes by itself; returns the pane's size, the canvas's ready callback,
 * `keepCamera`, which the canvas calls at the end of every move so that a map shown again carries on
 * with the camera it had, and `firstView`: what the first move shows on its way, from the canvas's
 * view before it to its end, in canvas units (null until it is made), and `moving`, a store that holds true while that
 * move is under way.
 */
export function useCameraMoves(c: CameraInput) {
  const { notebookId, pane, boxes, hasNodes, lookup, selectedCardId, ownSelection, scene, allCards, focusId, cardSize, setZoom, kept } = c;
  const { pending: pendingFit, asked: fitAsked } = c.pendingFit;
  const { reduced, fitAll } = c.fit;
  const flow = useReactFlow();
  const firstMove = useRef(true);
  const [size, setSize] = useState({ width: 0, height: 0 });
  const [firstView, setFirstView] = useState<Bounds | null>(null);
  // From the first move's start to its end: what the canvas shows changes on every frame of it. Held
  // in a store, so the move's start and end draw again only what follows it, not the whole map.
  const moving = useShownStore(() => false);

  useEffect(() => {
    firstMove.current = true;
  }, [notebookId]);
  // The first camera move of a notebook, once the canvas is ready, has nodes and the pane has an area.
  // The canvas's being ready is no state of the map: it starts the move when the rest is in place, and
  // the map is not drawn again for it.
  const flowReady = useRef(false);
  const hasArea = size.width > 0 && size.height > 0;
  const paneSize = useCallback(() => {
    const box = pane.current?.getBoundingClientRect();
    return { width: box?.width ?? 0, height: box?.height ?? 0 };
  }, [pane]);
  const startFirstMove = useRef(() => {});
  startFirstMove.current = () => {
    if (!firstMove.current || !flowReady.current || !hasNodes || !hasArea) return;
    firstMove.current = false;
    const before = kept?.camera ?? null;
    moving.set(true);
    requestAnimationFrame(() => {
      const move = firstViewport(before, readSavedViewport(mapStorage(), notebookId), boxes.current(), paneSize());
      if (!move) return moving.set(false);
      void flow.setViewport(move.viewport, { duration: moveDuration(move.durationMs, reduced) }).finally(() => moving.set(false));
      setZoom(move.viewport.zoom);
    });
  };
  useEffect(() => startFirstMove.current(), [hasNodes, hasArea, notebookId]);
  const onInit = useCallback(() => {
    flowReady.current = true;
    startFirstMove.current();
  }, []);
  // What that move shows on its way, from the canvas's view now to where it ends, known in the render
  // that first has the nodes and the pane's area (not in a render after its effect): the canvas is
  // given the nodes in it first.
  if (firstView === null && hasNodes && hasArea) {
    const size = paneSize();
    const from = flow.getViewport();
    const to = firstViewport(kept?.camera ?? null, readSavedViewport(mapStorage(), notebookId), boxes.current(), size)?.viewport ?? from;
    setFirstView(boundsOf([viewBounds(from, size), viewBounds(to, size)]));
  }
  // The camera kept for the next showing: the viewport with the size of the pane it is seen in, from the
  // first camera move on (before it the canvas shows its default view, not the map's).
  const sizeNow = useRef(size);
  sizeNow.current = size;
  const keepCamera = useCallback(
    (viewport: Viewport) => {
      if (kept && !firstMove.current && sizeNow.current.width > 0) kept.camera = { viewport, pane: sizeNow.current };
    },
    [kept],
  );
  useEffect(() => {
    if (kept?.camera && hasArea && !firstMove.current) kept.camera = { viewport: flow.getViewport(), pane: size };
  }, [kept, size, hasArea, flow]);
  useCentreOnOutsideSelection(selectedCardId, lookup, ownSelection, (node) => {
    const centre = nodeCentre(node, lookup, cardSize);
    const move = cameraMoves.centreOnCard(flow.getZoom());
    void flow.setCenter(centre.x, centre.y, { zoom: move.zoom, duration: moveDuration(move.durationMs, reduced) });
  });
  // Pending fits: after a change of focus scope, after a tidy once no card in scope keeps a manual position.
  useEffect(() => {
    if (pendingFit.current === null) return;
    if (pendingFit.current === 'tidy') {
      const scope = focusId === null ? allCards : allCards.filter((card) => inScope(allCards, focusId, card.id));
      if (scope.some((card) => card.posX !== null && card.posY !== null)) return;
    }
    pendingFit.current = null;
    fitAll();
  }, [scene, allCards, focusId, fitAll, pendingFit, fitAsked]);

  useEffect(() => {
    const el = pane.current;
    if (!el) return;
    const observer = new ResizeObserver(([entry]) => {
      if (entry) setSize({ width: entry.contentRect.width, height: entry.contentRect.height });
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, [pane]);

  return { size, onInit, keepCamera, firstView, moving };
}

/**
 * A selection made outside the canvas centres the camera on the card, once its node exists: a card
 * selected before it is drawn is centred when its node appears.
 */
export function useCentreOnOutsideSelection(
  selectedCardId: string | null,
  lookup: ReadonlyMap<string, GeometryNode>,
  ownSelection: RefObject<string | null>,
  centre: (node: GeometryNode) => void,
) {
  const latest = useRef(centre);
  latest.current = centre;
  useEffect(() => {
    if (selectedCardId === null || ownSelection.current === selectedCardId) return;
    const node = lookup.get(selectedCardId);
    if (!node) return;
    ownSelection.current = selectedCardId;
    latest.current(node);
  }, [selectedCardId, lookup, ownSelection]);
}

/**
 * Brings a card into view once its node exists (a card just made has none until the scene is rebuilt):
 * `bringIntoView` runs once per request, with the node.
 */
export function useRevealCard(lookup: ReadonlyMap<string, GeometryNode>, bringIntoView: (node: GeometryNode) => void) {
  const pending = useRef<string | null>(null);
  const latest = useRef(bringIntoView);
  latest.current = bringIntoView;
  const [asked, setAsked] = useState(0);
  useEffect(() => {
    const node = pending.current === null ? undefined : lookup.get(pending.current);
    if (!node) return;
    pending.current = null;
    latest.current(node);
  }, [lookup, asked]);
  return useCallback((id: string) => {
    pending.current = id;
    setAsked((n) => n + 1);
  }, []);
}
