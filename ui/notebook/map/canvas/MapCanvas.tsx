import {
  Background,
  BackgroundVariant,
  ConnectionMode,
  type Edge,
  MiniMap,
  type Node,
  NodeChangeset,
  ReactFlow,
  ReactFlowProvider,
  useReactFlow,
  type Viewport as FlowViewport,
} from '@xyflow/react';
import '@xyflow/react/dist/style.css';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Button } from '../../../kit/components/Button';
import { ChevronRightIcon, FitIcon, MinusIcon, PlusIcon } from '../../../kit/components/icons';
import { toast } from '../../../kit/components/Notices';
import { cardTitle } from '../../../kit/model/cardTitle';
import { errorText } from '../../../kit/model/errorText';
import { isMarkerColor, markerColorVars } from '../../../kit/model/markers';
import { useListCanvasViews, useListCards } from '../../../shell/bridge/cards';
import { useImagesDir, useListDocuments } from '../../../shell/bridge/documents';
import type { CanvasView, Card, CardLink, CardTag } from '../../../shell/bridge/types';
import { CardEditorDialog, type CardEdit } from '../../../cards/components/CardEditorDialog';
import { CardPopover, type ScreenPoint } from '../../../cards/components/CardPopover';
import { InboxPanel } from '../../cards/components/InboxPanel';
import { OutlinePanel } from '../../cards/components/OutlinePanel';
import { TagFilter } from '../../../cards/components/TagFilter';
import { alignPlacements, alreadyAlignedNotice, type AlignMode, alignLabels } from '../model/align';
import { boundsOf, cameraMoves, cardCentre, type FitMove, fitViewport, isViewportUseful, moveDuration, viewportExtent } from '../model/camera';
import { CardNode } from '../components/CardNode';
import { FrameNode } from '../components/FrameNode';
import { breadcrumb, dropHint, dropKind, dropTarget, type DropBox, inScope, membersAfterCornerMove, shortName, viewSnapshot } from '../model/edits';
import { absolutePosition, type GeometryNode, nodeSize } from '../model/geometry';
import { buildKeyAction, historyKeyAction } from '../model/keys';
import { densityMetrics, type Density, type Point } from '../model/layout';
import { readMapPreferences, readSavedViewport, writeMapPreferences, writeSavedViewport } from '../model/preferences';
import { memoizedSceneBuilder, type SceneCallbacks, type SceneNode } from '../model/scene';
import { descendantIds, childrenByParent } from '../model/tree';
import { useCanvasHistory } from '../useCanvasHistory';
import { ChapterFilingDialog } from '../filing/ChapterFilingDialog';
import { useChapterFiling } from '../filing/useChapterFiling';
import { CommandStrip } from './CommandStrip';
import { ConfirmDialog, TextDialog, useDialogText } from './MapDialogs';
import { EdgeMenu, NodeMenu } from './MapMenus';
import { useMapCommands } from './useMapCommands';
import { type EditContext, useMapEdits } from './useMapEdits';
import './map.css';

export interface MapCanvasViewProps {
  notebookId: string;
  notebookTitle: string;
  /** The cards drawn: all live cards or those carrying the page's tag. */
  cards: Card[];
  links: CardLink[];
  cardTags: CardTag[];
  selectedCardId: string | null;
  onSelectCard: (id: string | null) => void;
  onOpenSource: (card: Card) => void;
}

const nodeTypes = { card: CardNode, frame: FrameNode };
const storage = (): Storage => {
  try {
    return window.localStorage;
  } catch {
    return { getItem: () => null, setItem: () => {} } as unknown as Storage;
  }
};
const prefersReducedMotion = () => typeof window !== 'undefined' && !!window.matchMedia?.('(prefers-reduced-motion: reduce)').matches;

type FlowNode = Node<Record<string, unknown>>;

function toFlowNode(n: SceneNode): FlowNode {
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

export function MapCanvas(props: MapCanvasViewProps) {
  return (
    <ReactFlowProvider>
      <MapCanvasInner {...props} />
    </ReactFlowProvider>
  );
}

function MapCanvasInner(props: MapCanvasViewProps) {
  const { notebookId, selectedCardId, onSelectCard } = props;
  const flow = useReactFlow();
  const pane = useRef<HTMLDivElement>(null);
  const allCards = useListCards(notebookId).data ?? props.cards;
  const imagesDir = useImagesDir().data ?? null;
  const documents = useListDocuments().data;
  const views = useListCanvasViews(notebookId).data ?? [];
  const cmd = useMapCommands(notebookId);

  const [prefs, setPrefs] = useState(() => readMapPreferences(storage(), notebookId));
  const held = prefs.notebookId === notebookId ? prefs : readMapPreferences(storage(), notebookId);
  useEffect(() => {
    if (prefs.notebookId !== notebookId) setPrefs(readMapPreferences(storage(), notebookId));
  }, [notebookId, prefs.notebookId]);
  const density = held.density;
  const outlineOpen = held.outlineOpen;
  const setPref = (patch: Partial<{ density: Density; outlineOpen: boolean }>) => {
    const next = { ...held, ...patch };
    writeMapPreferences(storage(), next, notebookId);
    setPrefs(next);
  };

  const [focusId, setFocusId] = useState<string | null>(null);
  const [editingId, setEditingId] = useState<string | null>(null);
  const [tagFilter, setTagFilter] = useState<string | null>(null);
  const [zoom, setZoom] = useState(1);
  const [hint, setHint] = useState<string | null>(null);
  const [size, setSize] = useState({ width: 0, height: 0 });
  const [translateExtent, setTranslateExtent] = useState<[[number, number], [number, number]] | undefined>(undefined);
  const [nodeMenu, setNodeMenu] = useState<{ id: string; at: Point } | null>(null);
  const [edgeMenu, setEdgeMenu] = useState<{ edge: Edge; at: Point } | null>(null);
  const [peek, setPeek] = useState<{ id: string; at: ScreenPoint } | null>(null);
  const [editor, setEditor] = useState<{ id: string; at: ScreenPoint } | null>(null);
  const [tidyOpen, setTidyOpen] = useState(false);
  const [labelling, setLabelling] = useState<{ link: CardLink; text: string } | null>(null);
  const [viewToDelete, setViewToDelete] = useState<CanvasView | null>(null);
  const [deletingView, setDeletingView] = useState(false);
  const [savingView, setSavingView] = useState(false);
  const newCard = useDialogText();
  const group = useDialogText();
  const saveView = useDialogText();
  const pendingFit = useRef<'tidy' | 'focus' | null>(null);
  const ownSelection = useRef<string | null>(null);
  const altHeld = useRef(false);
  const mapWasLast = useRef(false);
  const dropTargetId = useRef<string | null>(null);
  const firstMove = useRef(true);

  const history = useCanvasHistory(notebookId, (error) => {
    toast.error(`Could not update canvas history: ${errorText(error)}`);
    setNodes(scene.nodes.map(toFlowNode));
  });

  const reduced = prefersReducedMotion();
  const boxesRef = useRef<() => DropBox[]>(() => []);
  // Fits from the scene's own boxes: the canvas's fit waits for every node to be measured and centres on
  // the bounds even when the least zoom cannot show them, which leaves a large map out of view.
  const fitTo = useCallback(
    (move: FitMove) => {
      const box = pane.current?.getBoundingClientRect();
      const vp = fitViewport(boxesRef.current(), { width: box?.width ?? 0, height: box?.height ?? 0 }, move);
      if (vp) void flow.setViewport(vp, { duration: moveDuration(move.durationMs, reduced) });
    },
    [flow, reduced],
  );
  const fitAll = useCallback(() => fitTo(cameraMoves.fitAll), [fitTo]);

  const selectOwn = useCallback(
    (id: string | null) => {
      ownSelection.current = id;
      onSelectCard(id);
    },
    [onSelectCard],
  );
  const changeFocus = useCallback((id: string | null) => {
    setFocusId(id);
    pendingFit.current = 'focus';
  }, []);

  // The scene -------------------------------------------------------------------------------------
  const callbacksRef = useRef<SceneCallbacks>(null);
  const editsRef = useRef<ReturnType<typeof useMapEdits>>(null);
  if (callbacksRef.current === null) {
    callbacksRef.current = {
      onToggleCollapse: (card) => void cmd.setCardCollapsed({ id: card.id, collapsed: !card.collapsed }).catch((e: unknown) => toast.error(errorText(e))),
      onPeek: (card, at) => setPeek({ id: card.id, at }),
      onCommitEdit: (card, text, mode) => void editsRef.current?.commitTitle(card, text, mode),
      onResize: (frame, w, h, x, y) => {
        const corner = { x: Math.round(x), y: Math.round(y) };
        const drawn = lastScene.current?.nodes ?? [];
        const before = drawn.find((n) => n.id === frame.id)?.position ?? corner;
        const members = drawn.filter((n) => n.type === 'card' && n.parentId === frame.id);
        for (const m of membersAfterCornerMove(members, before, corner))
          void cmd.setCardPosition(m).catch((e: unknown) => toast.error(errorText(e)));
        void cmd.setFrameSize({ id: frame.id, w: Math.round(w), h: Math.round(h) }).catch((e: unknown) => toast.error(errorText(e)));
        void cmd.setCardPosition({ id: frame.id, ...corner }).catch((e: unknown) => toast.error(errorText(e)));
      },
      onFitToContent: (frame) => void cmd.setFrameSize({ id: frame.id, w: null, h: null }).catch((e: unknown) => toast.error(errorText(e))),
    };
  }
  const tagNames = useMemo(() => {
    const map = new Map<string, string[]>();
    for (const t of props.cardTags) {
      const list = map.get(t.cardId);
      if (list) list.push(t.name);
      else map.set(t.cardId, [t.name]);
    }
    return map;
  }, [props.cardTags]);
  const sourceTitles = useMemo(() => new Map((documents ?? []).map((d) => [d.id, d.title])), [documents]);
  const builder = useMemo(() => memoizedSceneBuilder(), []);
  const liveFocus = focusId !== null && allCards.some((c) => c.id === focusId) ? focusId : null;
  const sceneStart = performance.now();
  const scene = builder({
    cards: props.cards,
    allCards,
    focusedCardId: liveFocus,
    links: props.links,
    selectedId: selectedCardId,
    density,
    tagNames,
    sourceTitles,
    tagFilter,
    editingId,
    imagesDir,
    callbacks: callbacksRef.current,
  });
  const lastScene = useRef<typeof scene | null>(null);
  if (lastScene.current !== scene) {
    lastScene.current = scene;
    // Read by the map benchmark beside the time to the first painted nodes.
    performance.measure('map-scene', { start: sceneStart, end: performance.now() });
  }

  const [nodes, setNodes] = useState<FlowNode[]>(() => scene.nodes.map(toFlowNode));
  useEffect(() => setNodes(scene.nodes.map(toFlowNode)), [scene]);
  const edges = useMemo<Edge[]>(
    () =>
      scene.edges.map((e) =>
        e.kind === 'tree'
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
            },
      ),
    [scene],
  );

  // Focus scope ends when its card is gone or the selection lies outside it.
  useEffect(() => {
    if (focusId !== null && liveFocus === null) setFocusId(null);
  }, [focusId, liveFocus]);
  useEffect(() => {
    if (liveFocus !== null && selectedCardId !== null && !inScope(allCards, liveFocus, selectedCardId)) changeFocus(null);
  }, [liveFocus, selectedCardId, allCards, changeFocus]);

  const readContext = (): EditContext => ({
    notebookId,
    cards: allCardsRef.current,
    links: props.links,
    nodes: nodesRef.current,
    selectedId: selectedRef.current,
    focusId: focusRef.current,
    density,
    cmd,
    execute: history.execute,
    recordApplied: history.recordApplied,
    select: selectOwn,
    setFocus: changeFocus,
    setEditing: setEditingId,
    centreOn: (p) => void flow.setCenter(p.x, p.y, { zoom: cameraMoves.centreOnCard(flow.getZoom()).zoom, duration: moveDuration(250, reduced) }),
  });
  const allCardsRef = useRef(allCards);
  allCardsRef.current = allCards;
  const nodesRef = useRef(nodes);
  nodesRef.current = nodes;
  const selectedRef = useRef(selectedCardId);
  selectedRef.current = selectedCardId;
  const focusRef = useRef(liveFocus);
  focusRef.current = liveFocus;
  const edits = useMapEdits(readContext);
  editsRef.current = edits;

  const filing = useChapterFiling({
    notebookId,
    scopeCards: liveFocus === null ? props.cards : props.cards.filter((c) => inScope(allCards, liveFocus, c.id)),
    density,
    getNodes: () => nodesRef.current,
    recordApplied: history.recordApplied,
    onFiled: () => requestAnimationFrame(fitAll),
  });

  const lookup = useMemo(() => new Map<string, GeometryNode>(nodes.map((n) => [n.id, n])), [nodes]);
  const byId = useMemo(() => new Map(allCards.map((c) => [c.id, c])), [allCards]);
  const selectedCard = selectedCardId ? (byId.get(selectedCardId) ?? null) : null;
  const selectedNodes = nodes.filter((n) => n.selected);

  // Camera ----------------------------------------------------------------------------------------
  useEffect(() => {
    firstMove.current = true;
  }, [notebookId]);
  // The first camera move of a notebook, once the canvas is ready, has nodes and the pane has an area.
  const [flowReady, setFlowReady] = useState(false);
  const hasNodes = nodes.length > 0;
  const hasArea = size.width > 0 && size.height > 0;
  useEffect(() => {
    if (!firstMove.current || !flowReady || !hasNodes || !hasArea) return;
    firstMove.current = false;
    requestAnimationFrame(() => {
      const saved = readSavedViewport(storage(), notebookId);
      const box = pane.current?.getBoundingClientRect();
      const paneSize = { width: box?.width ?? 0, height: box?.height ?? 0 };
      const bounds = boundsOf(boxesRef.current());
      if (saved && bounds && isViewportUseful(saved, bounds, paneSize)) {
        void flow.setViewport(saved, { duration: moveDuration(cameraMoves.firstShowSaved.durationMs, reduced) });
        setZoom(saved.zoom);
      } else fitTo(cameraMoves.firstShowFit);
    });
  }, [flowReady, hasNodes, hasArea, notebookId, flow, reduced, fitTo]);
  // A selection made outside the canvas centres the camera on the card.
  useEffect(() => {
    if (selectedCardId === null || ownSelection.current === selectedCardId) return;
    ownSelection.current = selectedCardId;
    const node = lookup.get(selectedCardId);
    if (!node) return;
    const centre = cardCentre(absolutePosition(node, lookup), nodeSize(node));
    const move = cameraMoves.centreOnCard(flow.getZoom());
    void flow.setCenter(centre.x, centre.y, { zoom: move.zoom, duration: moveDuration(move.durationMs, reduced) });
  }, [selectedCardId, lookup, flow, reduced]);
  // Pending fits: after a change of focus scope, after a tidy once no card in scope keeps a manual position.
  useEffect(() => {
    if (pendingFit.current === null) return;
    if (pendingFit.current === 'tidy') {
      const scope = liveFocus === null ? allCards : allCards.filter((c) => inScope(allCards, liveFocus, c.id));
      if (scope.some((c) => c.posX !== null && c.posY !== null)) return;
    }
    pendingFit.current = null;
    requestAnimationFrame(fitAll);
  }, [scene, allCards, liveFocus, fitAll]);

  useEffect(() => {
    const el = pane.current;
    if (!el) return;
    const observer = new ResizeObserver(([entry]) => {
      if (entry) setSize({ width: entry.contentRect.width, height: entry.contentRect.height });
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  const narrow = size.width > 0 && size.width < 560;

  // Keys ------------------------------------------------------------------------------------------
  const { undo: undoHistory, redo: redoHistory } = history;
  const dialogsOpen = newCard.open || group.open || peek !== null;
  const keyState = useRef({ ready: false });
  keyState.current.ready = selectedCardId !== null && editingId === null && !dialogsOpen;
  useEffect(() => {
    const onPointer = (event: Event) => {
      mapWasLast.current = !!pane.current && event.target instanceof Node && pane.current.contains(event.target);
    };
    const onAlt = (event: KeyboardEvent) => {
      if (event.key === 'Alt') altHeld.current = event.type === 'keydown';
    };
    const onKey = (event: KeyboardEvent) => {
      const scope = { pane: pane.current, mapWasLast: mapWasLast.current, ready: keyState.current.ready };
      const undo = historyKeyAction(event, scope);
      if (undo) {
        event.preventDefault();
        void (undo === 'undo' ? undoHistory() : redoHistory());
        return;
      }
      const action = buildKeyAction(event, scope);
      if (action === null) return;
      event.preventDefault();
      const card = selectedRef.current ? allCardsRef.current.find((c) => c.id === selectedRef.current) : undefined;
      if (!card) return;
      const e = editsRef.current!;
      if (action === 'sibling') void e.createCardAt(card.parentCardId);
      else if (action === 'child') void e.createCardAt(card.id);
      else if (action === 'outdent') void e.outdent(card);
      else setEditingId(card.id);
    };
    document.addEventListener('pointerdown', onPointer, true);
    document.addEventListener('focusin', onPointer, true);
    document.addEventListener('keydown', onKey);
    window.addEventListener('keydown', onAlt);
    window.addEventListener('keyup', onAlt);
    return () => {
      document.removeEventListener('pointerdown', onPointer, true);
      document.removeEventListener('focusin', onPointer, true);
      document.removeEventListener('keydown', onKey);
      window.removeEventListener('keydown', onAlt);
      window.removeEventListener('keyup', onAlt);
    };
  }, [undoHistory, redoHistory]);

  // Dragging --------------------------------------------------------------------------------------
  const boxesOf = (current: readonly FlowNode[]): DropBox[] => {
    const metrics = densityMetrics[density];
    const map = new Map<string, GeometryNode>(current.map((n) => [n.id, n]));
    return current.map((n) => {
      const at = absolutePosition(n, map);
      const s = nodeSize(n);
      const box: DropBox = { id: n.id, x: at.x, y: at.y, width: s.width || metrics.nodeWidth, height: s.height || metrics.nodeHeight };
      if (n.parentId !== undefined) box.parentId = n.parentId;
      return box;
    });
  };
  boxesRef.current = () => boxesOf(nodesRef.current);
  const excludedFor = (id: string) => new Set(descendantIds(id, childrenByParent(allCards)));
  const dragState = useRef<{ boxes: DropBox[]; excluded: Set<string> } | null>(null);

  const planDrop = (event: MouseEvent | TouchEvent, node: FlowNode, dragged: readonly FlowNode[]) => {
    const card = byId.get(node.id);
    if (!card) return null;
    const point = 'clientX' in event ? { x: event.clientX, y: event.clientY } : { x: 0, y: 0 };
    const pointer = flow.screenToFlowPosition(point);
    const state = dragState.current ?? { boxes: boxesOf(nodes), excluded: excludedFor(node.id) };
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

  const markTarget = (id: string | null) => {
    if (dropTargetId.current === id) return;
    const previous = dropTargetId.current;
    dropTargetId.current = id;
    setNodes((list) =>
      list.map((n) =>
        n.id === id ? { ...n, className: 'canvas-drop-target' } : n.id === previous ? { ...n, className: undefined } : n,
      ),
    );
  };

  const onNodeDragStart = (_event: MouseEvent | TouchEvent, node: FlowNode) => {
    const vp = flow.getViewport();
    setTranslateExtent(viewportExtent(vp, size) ?? undefined);
    dragState.current = { boxes: boxesOf(nodes), excluded: excludedFor(node.id) };
  };
  const onNodeDrag = (event: MouseEvent | TouchEvent, node: FlowNode, dragged: FlowNode[]) => {
    const plan = planDrop(event, node, dragged);
    if (!plan) return;
    const h = dropHint(plan.kind, allCards);
    setHint((old) => (old === h.label ? old : h.label));
    markTarget(h.highlight && 'targetId' in plan.kind ? plan.kind.targetId : null);
  };
  const onNodeDragStop = (event: MouseEvent | TouchEvent, node: FlowNode, dragged: FlowNode[]) => {
    const plan = planDrop(event, node, dragged);
    setTranslateExtent(undefined);
    setHint(null);
    markTarget(null);
    dragState.current = null;
    if (!plan) return;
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

  // Removals go through the delete logic, never straight into the node list.
  const onNodesChange = (changes: NodeChangeset<FlowNode>) => {
    const kept = new NodeChangeset<FlowNode>(changes.toArray().filter((c) => c.type !== 'remove'));
    setNodes((list) => kept.applyTo(list));
  };

  // Connections -----------------------------------------------------------------------------------
  const connectEnd = (event: MouseEvent | TouchEvent, state: { isValid: boolean | null; fromNode: { id: string } | null; toNode: { id: string } | null }) => {
    if (!state.fromNode) return;
    const from = state.fromNode.id;
    const alt = altHeld.current || ('altKey' in event && event.altKey);
    if (state.isValid && state.toNode && state.toNode.id !== from) {
      if (alt) void edits.addLink(from, state.toNode.id);
      else void edits.connectReparent(from, state.toNode.id);
      return;
    }
    if (!state.toNode) void edits.createCardAt(from);
  };

  // Deleting --------------------------------------------------------------------------------------
  const linkOfEdge = (edge: Pick<Edge, 'id' | 'source' | 'target'>) =>
    edge.id.startsWith('link:') ? (props.links.find((l) => l.fromCardId === edge.source && l.toCardId === edge.target) ?? null) : null;
  const onDelete = ({ nodes: gone, edges: goneEdges }: { nodes: FlowNode[]; edges: Edge[] }) => {
    if (gone.length > 0) {
      void edits.deleteNodes(gone.map((n) => n.id));
      return;
    }
    const links = goneEdges.flatMap((e) => {
      const l = linkOfEdge(e);
      return l ? [l] : [];
    });
    void (async () => {
      if (links.length > 0) await edits.removeLinks(links);
      await edits.detachChildren(goneEdges.filter((e) => e.id.startsWith('tree:')).map((e) => e.target));
    })();
  };

  // Views -----------------------------------------------------------------------------------------
  const applyView = (view: CanvasView) => {
    const focus = view.focusedCardId !== null && allCards.some((c) => c.id === view.focusedCardId) ? view.focusedCardId : null;
    setFocusId(focus);
    selectOwn(null);
    setPref({ density: (['compact', 'standard', 'study'] as const).find((d) => d === view.density) ?? 'standard', outlineOpen: view.outlineOpen });
    pendingFit.current = null;
    setZoom(view.viewportZoom);
    const vp = { x: view.viewportX, y: view.viewportY, zoom: view.viewportZoom };
    writeSavedViewport(storage(), notebookId, vp);
    requestAnimationFrame(() =>
      requestAnimationFrame(() => void flow.setViewport(vp, { duration: moveDuration(cameraMoves.applyView.durationMs, reduced) })),
    );
  };
  const snapshot = (name: string) => viewSnapshot(name, liveFocus, flow.getViewport(), density, outlineOpen);
  const submitSaveView = async () => {
    const name = saveView.text.trim();
    if (name === '' || savingView) return;
    setSavingView(true);
    try {
      await cmd.createView(snapshot(name));
      saveView.setOpen(false);
      saveView.setText('');
    } catch (error) {
      toast.error(`Could not save canvas view: ${errorText(error)}`);
    } finally {
      setSavingView(false);
    }
  };

  const align = (mode: AlignMode) => {
    const items = selectedNodes.flatMap((n) => {
      const s = nodeSize(n);
      return byId.has(n.id) ? [{ id: n.id, x: n.position.x, y: n.position.y, width: s.width, height: s.height }] : [];
    });
    const moves = alignPlacements(items, mode).flatMap((m) => {
      const c = byId.get(m.id);
      return c ? [{ card: c, at: { x: m.x, y: m.y } }] : [];
    });
    if (moves.length === 0) toast(alreadyAlignedNotice);
    else void edits.moveMany(moves, alignLabels[mode].history);
  };

  const selectedCardNodes = selectedNodes.filter((n) => n.type === 'card');
  const linkSelected =
    selectedCardNodes.length === 2
      ? () => {
          const [a, b] = selectedCardNodes;
          const from = a!.id === selectedCardId ? a! : b!.id === selectedCardId ? b! : a!;
          const to = from === a ? b! : a!;
          void edits.addLink(from.id, to.id);
        }
      : null;

  const menuCard = nodeMenu ? byId.get(nodeMenu.id) : undefined;
  const peekCard = peek ? byId.get(peek.id) : undefined;
  const editorCard = editor ? byId.get(editor.id) : undefined;
  const crumbs = liveFocus ? breadcrumb(allCards, liveFocus) : [];
  const parentOfSelected = selectedCard?.parentCardId ? byId.get(selectedCard.parentCardId) : undefined;
  const bgOpacity = zoom < 0.35 ? 0 : Math.min(0.36, 0.14 + 0.16 * zoom);
  const edgeLink = edgeMenu ? linkOfEdge(edgeMenu.edge) : null;

  return (
    <div className="map-canvas" ref={pane} data-testid="map-canvas">
      <ReactFlow
        nodes={nodes}
        edges={edges}
        nodeTypes={nodeTypes}
        onInit={() => setFlowReady(true)}
        onlyRenderVisibleElements
        minZoom={0.2}
        maxZoom={2}
        zoomOnDoubleClick={false}
        nodesDraggable={!history.busy}
        translateExtent={translateExtent}
        autoPanSpeed={6}
        connectionMode={ConnectionMode.Loose}
        deleteKeyCode="Delete"
        selectionKeyCode="Shift"
        multiSelectionKeyCode={['Control', 'Meta']}
        proOptions={{ hideAttribution: true }}
        onNodesChange={onNodesChange}
        onMove={(_e, vp: FlowViewport) => setZoom(vp.zoom)}
        onMoveEnd={(_e, vp: FlowViewport) => writeSavedViewport(storage(), notebookId, vp)}
        onNodeClick={(event, node) => {
          // Ctrl or Cmd adds to the canvas's own multi-selection; selecting the card would rebuild it away.
          if (!event.ctrlKey && !event.metaKey) selectOwn(node.id);
        }}
        onNodeDoubleClick={(event, node) => {
          const card = byId.get(node.id);
          if (!card) return;
          if (card.isGroup) changeFocus(card.id);
          else if (card.documentId !== null && !event.ctrlKey && !event.metaKey) props.onOpenSource(card);
          else setPeek({ id: card.id, at: { x: event.clientX, y: event.clientY } });
        }}
        onPaneClick={() => {
          onSelectCard(null);
          setEdgeMenu(null);
          setNodeMenu(null);
        }}
        onNodeDragStart={onNodeDragStart}
        onNodeDrag={onNodeDrag}
        onNodeDragStop={onNodeDragStop}
        onConnectEnd={connectEnd}
        onDelete={onDelete}
        onEdgeClick={(event, edge) => {
          setNodeMenu(null);
          setEdgeMenu({ edge, at: { x: event.clientX, y: event.clientY } });
        }}
        onEdgeContextMenu={(event, edge) => {
          event.preventDefault();
          setNodeMenu(null);
          setEdgeMenu({ edge, at: { x: event.clientX, y: event.clientY } });
        }}
        onNodeContextMenu={(event, node) => {
          event.preventDefault();
          selectOwn(node.id);
          setEdgeMenu(null);
          setNodeMenu({ id: node.id, at: { x: event.clientX, y: event.clientY } });
        }}
      >
        <Background variant={BackgroundVariant.Dots} gap={28} size={1} color="var(--muted-foreground)" style={{ opacity: bgOpacity }} />
        {/* The overview measures the pane; with no area yet it would never settle. */}
        {size.width > 0 && size.height > 0 && (
        <MiniMap
          pannable
          zoomable
          width={176}
          height={112}
          ariaLabel="Notebook map overview. Drag to pan, scroll to zoom."
          offsetScale={12}
          nodeBorderRadius={2}
          nodeStrokeWidth={1}
          nodeColor={(n) => {
            if (n.type === 'frame') return 'color-mix(in srgb, var(--accent) 14%, transparent)';
            const c = byId.get(n.id);
            return c && isMarkerColor(c.color) ? markerColorVars[c.color] : markerColorVars.blue;
          }}
          nodeStrokeColor={(n) =>
            n.type === 'frame'
              ? 'color-mix(in srgb, var(--muted-foreground) 55%, transparent)'
              : 'color-mix(in srgb, var(--foreground) 35%, transparent)'
          }
          maskColor="color-mix(in srgb, var(--background) 68%, transparent)"
          maskStrokeColor="var(--primary)"
          maskStrokeWidth={1.5}
        />
        )}
      </ReactFlow>

      <div className="map-overlay map-overlay--top-left" style={{ maxWidth: 'calc(100% - 11.5rem)' }}>
        <CommandStrip
          narrow={narrow}
          selectedCard={selectedCard}
          selectedCount={selectedNodes.length}
          inbox={
            <InboxPanel
              cards={allCards}
              selectedCardId={selectedCardId}
              compact={narrow}
              onSelect={(card) => onSelectCard(card.id)}
              onOrganize={(card) => {
                onSelectCard(card.id);
                setPref({ outlineOpen: true });
              }}
              onMarkOrganized={(card) =>
                void cmd.updateCard({ id: card.id, inInbox: false }).catch((e: unknown) => toast.error(`Could not update Inbox: ${errorText(e)}`))
              }
            />
          }
          tagFilter={<TagFilter cardTags={props.cardTags} active={tagFilter} onChange={setTagFilter} />}
          onNewCard={() => newCard.setOpen(true)}
          onGroup={() => group.setOpen(true)}
          onAlign={align}
          onLinkSelected={linkSelected}
          views={views}
          onApplyView={applyView}
          onUpdateView={(view) =>
            void cmd.updateView({ id: view.id, input: snapshot(view.name) }).catch((e: unknown) => toast.error(`Could not update canvas view: ${errorText(e)}`))
          }
          onDeleteView={setViewToDelete}
          onSaveView={() => {
            saveView.setText('');
            saveView.setOpen(true);
          }}
          outlineOpen={outlineOpen}
          onToggleOutline={() => setPref({ outlineOpen: !outlineOpen })}
          history={history}
          onUndo={() => void history.undo()}
          onRedo={() => void history.redo()}
          focusActive={liveFocus !== null}
          onTidy={() => setTidyOpen(true)}
          filing={{ label: filing.menuLabel, disabled: filing.analysing, onSelect: filing.start }}
          focusable={selectedCard && inScope(allCards, liveFocus, selectedCard.id) ? selectedCard : null}
          onFocusSelected={() => selectedCard && changeFocus(selectedCard.id)}
          density={density}
          onDensity={(d) => setPref({ density: d })}
        />
      </div>
      {outlineOpen && (
        <div className="map-overlay map-overlay--outline">
          <OutlinePanel
            cards={allCards}
            selectedCardId={selectedCardId}
            focusCardId={liveFocus}
            busy={history.busy}
            onSelect={(id) => {
              selectOwn(id);
              requestAnimationFrame(() => {
                const m = cameraMoves.outlinePick(flow.getZoom());
                void flow.fitView({ nodes: [{ id }], padding: m.padding, minZoom: m.minZoom, maxZoom: m.maxZoom, duration: moveDuration(m.durationMs, reduced) });
              });
            }}
            onOpenSource={props.onOpenSource}
            onToggleCollapse={(card) => callbacksRef.current!.onToggleCollapse(card)}
            onMove={(card, d) => void edits.moveAmongSiblings(card, d)}
            onIndent={(card) => void edits.indent(card)}
            onOutdent={(card) => void edits.outdent(card)}
            onDelete={(id) => {
              const card = byId.get(id);
              if (card) void edits.deleteCardWithUndo(card);
            }}
            onClose={() => setPref({ outlineOpen: false })}
          />
        </div>
      )}
      {crumbs.length > 0 && (
        <nav className="map-overlay map-overlay--top-centre map-breadcrumb" aria-label="Focus path">
          <Button variant="ghost" size="xs" onClick={() => changeFocus(null)}>
            {props.notebookTitle}
          </Button>
          {crumbs.map((c, k) => (
            <span key={c.id} className="map-crumb">
              <ChevronRightIcon width={12} height={12} aria-hidden="true" />
              <Button variant="ghost" size="xs" disabled={k === crumbs.length - 1} onClick={() => changeFocus(c.id)}>
                <span className="map-crumb-text">{cardTitle(c)}</span>
              </Button>
            </span>
          ))}
        </nav>
      )}
      <div className="map-overlay map-overlay--top-right map-zoom" role="group" aria-label="Zoom">
        <Button variant="ghost" size="icon-sm" aria-label="Zoom out" title="Zoom out" onClick={() => void flow.zoomOut({ duration: moveDuration(140, reduced) })}>
          <MinusIcon />
        </Button>
        <span className="map-zoom-value" data-testid="zoom-value">{`${Math.round(zoom * 100)}%`}</span>
        <Button variant="ghost" size="icon-sm" aria-label="Zoom in" title="Zoom in" onClick={() => void flow.zoomIn({ duration: moveDuration(140, reduced) })}>
          <PlusIcon />
        </Button>
        <Button variant="ghost" size="icon-sm" aria-label="Fit content" title="Fit cards to view" onClick={fitAll}>
          <FitIcon />
        </Button>
      </div>
      {selectedCard && editingId === null && (
        <div className="map-overlay map-overlay--bottom-left map-key-hint" aria-live="polite">
          Keyboard insert: <kbd>Enter</kbd> sibling in <span className="map-hint-name">{parentOfSelected ? shortName(parentOfSelected) : props.notebookTitle}</span>
          {' · '}
          <kbd>Tab</kbd> child of <span className="map-hint-name">{shortName(selectedCard)}</span>
        </div>
      )}
      {hint !== null && (
        <div className="map-overlay map-overlay--bottom-centre map-drop-hint" role="status">
          {hint}
        </div>
      )}

      {menuCard && nodeMenu && (
        <NodeMenu
          card={menuCard}
          parent={menuCard.parentCardId ? (byId.get(menuCard.parentCardId) ?? null) : null}
          at={nodeMenu.at}
          onClose={() => setNodeMenu(null)}
          onShowText={() => setPeek({ id: menuCard.id, at: nodeMenu.at })}
          onEdit={() => setEditor({ id: menuCard.id, at: nodeMenu.at })}
          onNewChild={() => newCard.setOpen(true)}
          onFocus={() => changeFocus(menuCard.id)}
          onFitToContent={() => callbacksRef.current!.onFitToContent(menuCard)}
          onOpenSource={() => props.onOpenSource(menuCard)}
          onRemoveFromGroup={() => void edits.removeFromGroup(menuCard)}
          onToggleInbox={() =>
            void cmd.updateCard({ id: menuCard.id, inInbox: !menuCard.inInbox }).catch((e: unknown) => toast.error(`Could not update Inbox: ${errorText(e)}`))
          }
          onDelete={() => void edits.deleteCardWithUndo(menuCard)}
        />
      )}
      {edgeMenu && (
        <EdgeMenu
          at={edgeMenu.at}
          link={edgeLink}
          from={byId.get(edgeMenu.edge.source)}
          to={byId.get(edgeMenu.edge.target)}
          onClose={() => setEdgeMenu(null)}
          onEditLabel={() => edgeLink && setLabelling({ link: edgeLink, text: edgeLink.label ?? '' })}
          onRemove={() => {
            if (edgeLink) void edits.removeLinks([edgeLink]);
            else void edits.detachChildren([edgeMenu.edge.target]);
          }}
        />
      )}
      {peekCard && peek && (
        <CardPopover
          card={peekCard}
          imagesDir={imagesDir}
          tags={tagNames.get(peekCard.id) ?? []}
          sourceTitle={peekCard.documentId ? (sourceTitles.get(peekCard.documentId) ?? null) : null}
          at={peek.at}
          onOpenSource={(card) => {
            setPeek(null);
            props.onOpenSource(card);
          }}
          onEdit={(card) => {
            setPeek(null);
            setEditor({ id: card.id, at: peek.at });
          }}
          onClose={() => setPeek(null)}
        />
      )}
      {editorCard && editor && (
        <CardEditorDialog
          key={editorCard.id}
          card={editorCard}
          notebookId={notebookId}
          at={editor.at}
          onSave={(changes: CardEdit) => void cmd.updateCard({ id: editorCard.id, ...changes }).catch((e: unknown) => toast.error(errorText(e)))}
          onDelete={() => {
            setEditor(null);
            void edits.deleteCardWithUndo(editorCard);
          }}
          onClose={() => setEditor(null)}
        />
      )}

      <ChapterFilingDialog {...filing.dialogProps} />
      <TextDialog
        open={newCard.open}
        title={selectedCard ? 'New child card' : 'New card'}
        description={
          selectedCard
            ? 'Added under the selected card — good for grouping excerpts.'
            : 'A standalone card at the root level — drag excerpts onto it to group them.'
        }
        placeholder="e.g. Chapter 3 — Heuristics"
        submitLabel="Create"
        multiline
        text={newCard.text}
        onText={newCard.setText}
        onSubmit={async () => {
          if (await edits.createTitledCard(newCard.text)) {
            newCard.setOpen(false);
            newCard.setText('');
          }
        }}
        onClose={() => newCard.setOpen(false)}
      />
      <TextDialog
        open={group.open}
        title={`Group ${selectedNodes.length} cards`}
        description="A new card is created and the selected cards become its children."
        placeholder="Group name, e.g. Heuristics & Biases"
        submitLabel="Group"
        multiline
        text={group.text}
        onText={group.setText}
        onSubmit={async () => {
          if (await edits.groupSelection(group.text, selectedNodes.map((n) => n.id))) {
            group.setOpen(false);
            group.setText('');
          }
        }}
        onClose={() => group.setOpen(false)}
      />
      <TextDialog
        open={saveView.open}
        title="Save canvas view"
        description="Saves the current camera, focus scope, density, and outline visibility. Card positions remain shared by the notebook."
        placeholder="e.g. Exam review"
        fieldLabel="Canvas view name"
        submitLabel="Save view"
        multiline={false}
        busy={savingView}
        text={saveView.text}
        onText={saveView.setText}
        onSubmit={() => void submitSaveView()}
        onClose={() => {
          saveView.setOpen(false);
          saveView.setText('');
        }}
      />
      <TextDialog
        open={labelling !== null}
        title="Edit link label"
        description={labelling ? `${cardTitle(byId.get(labelling.link.fromCardId))} to ${cardTitle(byId.get(labelling.link.toCardId))}` : 'Name this associative relationship.'}
        placeholder="e.g. supports, contrasts, example of"
        fieldLabel="Link label"
        submitLabel="Save label"
        multiline={false}
        allowBlank
        busy={history.busy}
        text={labelling?.text ?? ''}
        onText={(text) => setLabelling((l) => (l ? { ...l, text } : l))}
        onSubmit={async () => {
          if (!labelling) return;
          await edits.setLinkLabel(labelling.link, labelling.text);
          setLabelling(null);
        }}
        onClose={() => setLabelling(null)}
      />
      <ConfirmDialog
        open={tidyOpen}
        title={liveFocus ? 'Reset branch positions?' : 'Reset card positions?'}
        description={
          liveFocus
            ? 'Tidy clears manual positions only inside the focused branch. Cards elsewhere in the notebook stay where they are.'
            : 'Tidy clears every manual card and group position in this notebook and returns the canvas to the automatic tree layout.'
        }
        confirmLabel="Reset positions"
        onConfirm={() =>
          void cmd
            .tidy(liveFocus)
            .then(() => {
              setTidyOpen(false);
              pendingFit.current = 'tidy';
            })
            .catch((e: unknown) => toast.error(errorText(e)))
        }
        onClose={() => setTidyOpen(false)}
      />
      <ConfirmDialog
        open={viewToDelete !== null}
        title="Delete saved view?"
        description={
          viewToDelete
            ? `The saved view "${viewToDelete.name}" will be removed. Cards and their positions are not affected.`
            : 'The saved view will be removed.'
        }
        confirmLabel="Delete view"
        destructive
        busy={deletingView}
        onConfirm={() => {
          if (!viewToDelete) return;
          setDeletingView(true);
          void cmd
            .deleteView(viewToDelete.id)
            .then(() => setViewToDelete(null))
            .catch((e: unknown) => toast.error(`Could not delete canvas view: ${errorText(e)}`))
            .finally(() => setDeletingView(false));
        }}
        onClose={() => setViewToDelete(null)}
      />
    </div>
  );
}

