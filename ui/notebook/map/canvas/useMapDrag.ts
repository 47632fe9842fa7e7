// Dragging on the map: the drop each position means (shown as a hint and a marked target while
// dragging), carried out through the edit hooks on release.
import { type CoordinateExtent, useReactFlow, useReactFlowStoreApi } from '@xyflow/react';
import { type Dispatch, type RefObject, type SetStateAction, useRef } from 'react';
import type { Card } from '../../../shell/bridge/types';
import { viewportExtent } from '../model/camera';
import { dropHint, dropKind, dropTarget, type DropBox, linkDropTarget } from '../model/edits';
import { absolutePosition, type GeometryNode, nodeSize } from '../model/geometry';
import { densityMetrics, type Density } from '../model/layout';
import { childrenByParent, descendantIds } from '../model/tree';
import type { FlowNode } from './flowElements';
import { useShownStore } from './shownStore';
import type { MapEdits } from './useMapEdits';

/** The boxes drops are aimed at, in map coordinates; unmeasured nodes take the density's size. */
export function dropBoxes(current: readonly FlowNode[], density: Density): DropBox[] {
  const metrics = densityMetrics[density];
  const map = new Map<string, GeometryNode>(current.map((n) => [n.id, n]));
  return current.map((n) => {
    const at = absolutePosition(n, map);
    const s = nodeSize(n);
    const box: DropBox = { id: n.id, x: at.x, y: at.y, width: s.width || metrics.nodeWidth, height: s.height || metrics.nodeHeight };
    if (n.parentId !== undefined) box.parentId = n.parentId;
    return box;
  });
}

export interface DragInput {
  nodes: FlowNode[];
  setNodes: Dispatch<SetStateAction<FlowNode[]>>;
  /** Draws a change of the nodes on the canvas alone, as the drag's moves are drawn until the drop. */
  drawOnCanvas: (change: (drawn: FlowNode[]) => FlowNode[]) => void;
  allCards: Card[];
  byId: Map<string, Card>;
  lookup: Map<string, GeometryNode>;
  density: Density;
  /** The pane's size, for the extent the camera may pan to while dragging. */
  size: { width: number; height: number };
  edits: MapEdits;
  selectedCardId: string | null;
  selectOwn: (id: string | null) => void;
  /** Whether Alt is held, as the key events tell; the pointer event's own state counts as well. */
  altHeld: RefObject<boolean>;
}

/**
 * The canvas's drag handlers and the hint to show while dragging. Neither the hint nor the extent the
 * camera may pan to while a drag lasts is the map's own state: the hint is held in a store read only
 * by what shows it, the extent is handed to the canvas, so no move of a drag draws the map again.
 */
export function useMapDrag(d: DragInput) {
  const { nodes, setNodes, drawOnCanvas, allCards, byId, lookup, density, size, edits, selectedCardId, selectOwn, altHeld } = d;
  const flow = useReactFlow();
  const { optionsStore } = useReactFlowStoreApi<FlowNode>();
  const hint = useShownStore<string | null>(() => null);
  // The extent the canvas held before the drag, given back at the drop.
  const heldExtent = useRef<CoordinateExtent | null>(null);
  const dropTargetId = useRef<string | null>(null);
  const dragState = useRef<{ boxes: DropBox[]; excluded: Set<string>; start?: Map<string, FlowNode['position']> } | null>(null);
  const altOf = (event: MouseEvent | TouchEvent) => altHeld.current || event.altKey;
  const excludedFor = (id: string) => new Set(descendantIds(id, childrenByParent(allCards)));

  const planDrop = (event: MouseEvent | TouchEvent, node: FlowNode, dragged: readonly FlowNode[]) => {
    const card = byId.get(node.id);
    if (!card) return null;
    const point = 'clientX' in event ? { x: event.clientX, y: event.clientY } : { x: 0, y: 0 };
    const pointer = flow.screenToFlowPosition(point);
    const state = dragState.current ?? { boxes: dropBoxes(nodes, density), excluded: excludedFor(node.id) };
    const targetId = dragged.length > 1 ? null : dropTarget(pointer, state.boxes, node.id, state.excluded);
    const kind = dropKind({
      cards: allCards,
      draggedCount: dragged.length,
      dragged: card,
      draggedIsFrame: node.type === 'frame',
      frameId: node.parentId ?? null,
      targetId,
      targetIsFrame: targetId !== null && lookup.get(targetId)?.type === 'frame',
    });
    return { card, kind };
  };

  // The mark is drawn on the canvas with the moves: the map's node list never holds it.
  const markTarget = (id: string | null) => {
    if (dropTargetId.current === id) return;
    const previous = dropTargetId.current;
    dropTargetId.current = id;
    drawOnCanvas((list) =>
      list.map((n) =>
        n.id === id ? { ...n, className: 'canvas-drop-target' } : n.id === previous ? { ...n, className: undefined } : n,
      ),
    );
  };

  const onNodeDragStart = (_event: MouseEvent | TouchEvent, node: FlowNode, dragged: FlowNode[]) => {
    const extent = viewportExtent(flow.getViewport(), size);
    if (extent) {
      const canvas = optionsStore.getState();
      heldExtent.current ??= canvas.translateExtent;
      canvas.setTranslateExtent(extent);
    }
    const start = new Map(dragged.map((n) => [n.id, n.position]));
    dragState.current = { boxes: dropBoxes(nodes, density), excluded: excludedFor(node.id), start };
  };
  const onNodeDrag = (event: MouseEvent | TouchEvent, node: FlowNode, dragged: FlowNode[]) => {
    const plan = planDrop(event, node, dragged);
    if (!plan) return;
    const h = dropHint(plan.kind, allCards, altOf(event));
    hint.set(h.label);
    markTarget(h.highlight && 'targetId' in plan.kind ? plan.kind.targetId : null);
  };
  const onNodeDragStop = (event: MouseEvent | TouchEvent, node: FlowNode, dragged: FlowNode[]) => {
    const plan = planDrop(event, node, dragged);
    const start = dragState.current?.start;
    if (heldExtent.current) optionsStore.getState().setTranslateExtent(heldExtent.current);
    heldExtent.current = null;
    hint.set(null);
    markTarget(null);
    dragState.current = null;
    if (!plan) return;
    // Alt+drag onto a card links the two; the dragged card goes back where it was.
    const linkTo = linkDropTarget(plan.kind, altOf(event));
    if (linkTo !== null) {
      if (start) setNodes((list) => list.map((n) => (start.has(n.id) ? { ...n, position: start.get(n.id)! } : n)));
      void edits.addLink(plan.card.id, linkTo);
      return;
    }
    const e = edits;
    const draggedIds = new Set(dragged.map((n) => n.id));
    const tops = dragged.filter((n) => n.parentId === undefined || !draggedIds.has(n.parentId));
    const then = tops.length === 1 && tops[0]!.id === node.id && node.id !== selectedCardId ? () => selectOwn(node.id) : undefined;
    const { card, kind } = plan;
    switch (kind.kind) {
      case 'many': {
        const moves = tops.flatMap((n) => {
          const c = byId.get(n.id);
          return c ? [{ card: c, at: n.position }] : [];
        });
        void e.moveMany(moves, `Move ${moves.length} cards`, then);
        return;
      }
      case 'frame':
        void e.moveTo(card, node.position, 'Move group', then);
        return;
      case 'out-of-group':
        void e.moveOutOfGroup(card, then);
        return;
      case 'inside-group':
      case 'pin':
      case 'reposition':
        void e.moveTo(card, node.position, 'Move card', then);
        return;
      case 'into':
      case 'child':
        void e.dropOnto(card, kind.targetId, 'Reparent card', then);
    }
  };

  return { hint, onNodeDragStart, onNodeDrag, onNodeDragStop };
}
