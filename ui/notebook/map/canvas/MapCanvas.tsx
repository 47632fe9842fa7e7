// The notebook's map: the scene of its cards drawn on the canvas, with the command strip, the outline
// and the overlays. The camera, keys, focus scope, dragging, menus and dialogs live beside it in their
// own hooks and components; the edits in useMapEdits.
import {
  Background,
  BackgroundVariant,
  ConnectionMode,
  type Edge,
  EdgeChangeset,
  NodeChangeset,
  ReactFlow,
  type ReactFlowProps,
  ReactFlowProvider,
  useReactFlow,
  useReactFlowStoreApi,
  type Viewport as FlowViewport,
} from '@xyflow/react';
import '@xyflow/react/dist/style.css';
import { memo, type ReactNode, startTransition, useCallback, useDeferredValue, useEffect, useMemo, useRef, useState } from 'react';
import { toast } from '../../../kit/components/Notices';
import { afterNextPaint } from '../../../kit/model/nextPaint';
import { errorText } from '../../../kit/model/errorText';
import { useListCanvasViews, useListCards } from '../../../shell/bridge/cards';
import { useImagesDir, useListDocuments } from '../../../shell/bridge/documents';
import type { CanvasView, Card, CardLink, CardTag } from '../../../shell/bridge/types';
import { TagFilter } from '../../../cards/components/TagFilter';
import { tagNamesByCard } from '../../../cards/model/cards';
import { InboxPanel } from '../../cards/components/InboxPanel';
import { OutlinePanel } from '../../cards/components/OutlinePanel';
import type { AlignMode } from '../model/align';
import { type Bounds, boxInView, cameraMoves, cardCentre, moveDuration } from '../model/camera';
import { CardNode } from '../components/CardNode';
import { FrameNode } from '../components/FrameNode';
import { breadcrumb, type DropBox, inScope, membersAfterCornerMove, viewSnapshot } from '../model/edits';
import type { HistoryState } from '../model/history';
import { absolutePosition, type GeometryNode, nodeSizeOr } from '../model/geometry';
import { densityMetrics } from '../model/layout';
import { viewBounds } from '../model/handover';
import { readSavedViewport, writeSavedViewport } from '../model/preferences';
import type { Scene, SceneCallbacks, SceneInput } from '../model/scene';
import { useCanvasHistory } from '../useCanvasHistory';
import { ChapterFilingDialog } from '../filing/ChapterFilingDialog';
import { useChapterFiling } from '../filing/useChapterFiling';
import { CanvasDialogs, useCanvasDialogs } from './CanvasDialogs';
import { CanvasPopups, useCanvasPopups } from './CanvasPopups';
import { CommandStrip } from './CommandStrip';
import { type FlowNode, keepUnchanged, measuredAsGiven, toFlowEdge, toFlowNode, useRemeasureFrames } from './flowElements';
import { FocusBreadcrumb, KeyHint, ZoomControls } from './MapControls';
import { AfterFirstPaint, MapOverview } from './MapOverview';
import { mapStorage as storage, useMapPreferences } from './useMapPreferences';
import { useCameraMoves, useFit, usePendingFit, useRevealCard } from './useMapCamera';
import { useFocusScope } from './useFocusScope';
import type { MapSession } from './mapSession';
import { useMapCommands } from './useMapCommands';
import { dropBoxes, useMapDrag } from './useMapDrag';
import { type ConnectionEnd, type EditContext, useMapEdits } from './useMapEdits';
import { useMapKeys } from './useMapKeys';
import { handoverBatch, handoverFirstSlice, handoverSlowFrameMs, handoverViewBatch, useNodeHandover } from './useNodeHandover';
import { useNotebookScoped } from './useNotebookScoped';
import { measuredSceneBuilder, useSceneInTask } from './useSceneInTask';
import { type ShownStore, useShown, useShownStore } from './shownStore';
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
  /** The history and camera the workspace keeps for the notebook while the map is not shown. */
  session?: MapSession;
}

const nodeTypes = { card: CardNode, frame: FrameNode };
// What the canvas is given while its scene is due: no nodes, no edges.
const sceneDue: Scene = { nodes: [], edges: [] };

export function MapCanvas(props: MapCanvasViewProps) {
  // The scene is built once, from complete answers: the images folder and the saved views were asked
  // for with the cards, and the canvas waits for their first answers (or failures) rather than
  // building again when they come. Once drawn it stays, whatever later fetches do. The canvas and
  // its controls are mounted after the frame that draws the page around the map, and the scene is
  // built in the task after that, so no one task holds the page for all three.
  const imagesDir = useImagesDir();
  const views = useListCanvasViews(props.notebookId);
  const [answered, setAnswered] = useState(false);
  if (!answered && !imagesDir.isPending && !views.isPending) setAnswered(true);
  // A render React may split across tasks between its components.
  const [painted, setPainted] = useState(false);
  useEffect(() => afterNextPaint(() => startTransition(() => setPainted(true))), []);
  // A changed card list (a drop, an edit) reaches the map in a render of its own, which React may
  // split, after the one that answers the change at once; the map is not drawn in that one.
  const live = useListCards(props.notebookId).data ?? props.cards;
  const cards = useDeferredValue(props.cards);
  const allCards = useDeferredValue(live);
  const openSource = useRef(props.onOpenSource);
  openSource.current = props.onOpenSource;
  const onOpenSource = useCallback((card: Card) => openSource.current(card), []);
  return (
    <ReactFlowProvider>
      {answered && painted && <MapCanvasInner {...props} cards={cards} allCards={allCards} onOpenSource={onOpenSource} />}
    </ReactFlowProvider>
  );
}

/** The map, drawn again only when what it is given changes. */
const MapCanvasInner = memo(function MapCanvasInner(props: MapCanvasViewProps & { allCards: Card[] }) {
  const { notebookId, selectedCardId, onSelectCard, allCards } = props;
  const flow = useReactFlow();
  const pane = useRef<HTMLDivElement>(null);
  const imagesDir = useImagesDir().data ?? null;
  const documents = useListDocuments().data;
  const views = useListCanvasViews(notebookId).data ?? [];
  const cmd = useMapCommands(notebookId);

  const { density, outlineOpen, setPref } = useMapPreferences(notebookId);

  const pendingFit = usePendingFit();
  const { liveFocus, setFocusId, selectOwn, focusBranch, ownSelection } = useFocusScope(allCards, selectedCardId, onSelectCard, pendingFit.request);
  const [editingId, setEditingId] = useState<string | null>(null);
  const [chosenTag, setTagFilter] = useNotebookScoped<string | null>(notebookId, null);
  // A filter whose tag has no card left would dim every card with no control to undo it: it lapses.
  const tagFilter = chosenTag !== null && props.cardTags.some((t) => t.name === chosenTag) ? chosenTag : null;
  useEffect(() => {
    if (chosenTag !== tagFilter) setTagFilter(null);
  }, [chosenTag, tagFilter, setTagFilter]);
  // The canvas starts where its first move is bound (the camera kept or saved for the notebook), so
  // that move does not sweep the map past thousands of cards to be drawn on the way.
  const [startView] = useState(() => props.session?.camera?.viewport ?? readSavedViewport(storage(), notebookId) ?? undefined);
  const zoomShown = useShownStore(() => startView?.zoom ?? 1);
  const setZoom = zoomShown.set;
  const dialogs = useCanvasDialogs();
  const popups = useCanvasPopups(notebookId, allCards);

  const history = useCanvasHistory(notebookId, (error) => {
    toast.error(`Could not update canvas history: ${errorText(error)}`);
    setNodes(scene.nodes.map(toFlowNode));
  }, props.session?.history);

  const boxesRef = useRef<() => DropBox[]>(() => []);
  const fit = useFit(pane, boxesRef);
  const { reduced, fitAll } = fit;

  // The scene -------------------------------------------------------------------------------------
  const callbacksRef = useRef<SceneCallbacks>(null);
  const editsRef = useRef<ReturnType<typeof useMapEdits>>(null);
  if (callbacksRef.current === null) {
    callbacksRef.current = {
      onToggleCollapse: (card) => void cmd.setCardCollapsed({ id: card.id, collapsed: !card.collapsed }).catch((e: unknown) => toast.error(errorText(e))),
      onPeek: (card, at) => popups.setPeek({ id: card.id, at }),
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
  const tagNames = useMemo(() => tagNamesByCard(props.cardTags), [props.cardTags]);
  const sourceTitles = useMemo(() => new Map((documents ?? []).map((d) => [d.id, d.title])), [documents]);
  const builder = useMemo(() => measuredSceneBuilder(), []);
  const sceneInput: SceneInput = {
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
  };
  const scene = useSceneInTask(builder, sceneInput, sceneDue);
  const sceneBuilt = scene !== sceneDue;
  const lastScene = useRef<Scene | null>(null);
  if (scene !== sceneDue) lastScene.current = scene;

  const [nodes, setNodes] = useState<FlowNode[]>(() => scene.nodes.map(toFlowNode));
  // Edges are held like the nodes, so that a click selects one (the delete key acts on the selected ones).
  const [edges, setEdges] = useState<Edge[]>(() => scene.edges.map(toFlowEdge));
  // A new scene replaces both in the render that brings it: React draws that render again at once with
  // the new lists, rather than committing the scene first and drawing it in a render after the effect.
  const [drawnScene, setDrawnScene] = useState(scene);
  if (drawnScene !== scene) {
    setDrawnScene(scene);
    setNodes((held) => keepUnchanged(held, scene.nodes.map(toFlowNode)));
    setEdges((held) => keepUnchanged(held, scene.edges.map(toFlowEdge)));
  }
  useRemeasureFrames(scene);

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
    setFocus: focusBranch,
    setEditing: setEditingId,
    centreOn: (p) => void flow.setCenter(p.x, p.y, { zoom: cameraMoves.centreOnCard(flow.getZoom()).zoom, duration: moveDuration(250, reduced) }),
    reveal,
  });
  const allCardsRef = useRef(allCards);
  allCardsRef.current = allCards;
  // The list as drawn: a drag's moves are added to it until the list itself changes.
  const nodesRef = useRef(nodes);
  const listed = useRef(nodes);
  if (listed.current !== nodes) nodesRef.current = listed.current = nodes;
  const selectedRef = useRef(selectedCardId);
  selectedRef.current = selectedCardId;
  const focusRef = useRef(liveFocus);
  focusRef.current = liveFocus;
  const edits = useMapEdits(readContext, props.session?.context);
  editsRef.current = edits;

  // The cards the map shows in its current scope: those the outline lists and chapter filing takes.
  const scopeCards = useMemo(
    () => (liveFocus === null ? props.cards : props.cards.filter((c) => inScope(allCards, liveFocus, c.id))),
    [props.cards, allCards, liveFocus],
  );
  // The outline row to give the keyboard focus (the Inbox's "Organize"), until it has it.
  const [outlineFocus, setOutlineFocus] = useState<string | null>(null);

  const filing = useChapterFiling({
    notebookId,
    scopeCards,
    density,
    getNodes: () => nodesRef.current,
    recordApplied: history.recordApplied,
    onFiled: fitAll,
  });

  const lookup = useMemo(() => new Map<string, GeometryNode>(nodes.map((n) => [n.id, n])), [nodes]);
  const lookupRef = useRef(lookup);
  lookupRef.current = lookup;
  const byId = useMemo(() => new Map(allCards.map((c) => [c.id, c])), [allCards]);
  const selectedCard = selectedCardId ? (byId.get(selectedCardId) ?? null) : null;
  const selectedNodes = nodes.filter((n) => n.selected);
  const cardSize = { width: densityMetrics[density].nodeWidth, height: densityMetrics[density].nodeHeight };
  // A card just made is typed into where it is drawn: the camera brings it into view when it is not.
  const reveal = useRevealCard(lookup, (node) => {
    const at = absolutePosition(node, lookup);
    const box = { ...at, ...nodeSizeOr(node, cardSize) };
    const rect = pane.current?.getBoundingClientRect();
    if (boxInView(box, flow.getViewport(), { width: rect?.width ?? 0, height: rect?.height ?? 0 })) return;
    const centre = cardCentre(at, box);
    void flow.setCenter(centre.x, centre.y, { zoom: flow.getZoom(), duration: moveDuration(250, reduced) });
  });

  const { size, onInit, keepCamera, firstView, moving } = useCameraMoves({
    notebookId,
    pane,
    boxes: boxesRef,
    fit,
    hasNodes: nodes.length > 0,
    lookup,
    selectedCardId,
    ownSelection,
    pendingFit,
    scene,
    allCards,
    focusId: liveFocus,
    cardSize,
    setZoom,
    kept: props.session,
  });
  const narrow = size.width > 0 && size.width < 560;

  const dialogsOpen = dialogs.newCard.open || dialogs.group.open || popups.peek !== null;
  const altHeld = useMapKeys(pane, selectedCardId !== null && editingId === null && !dialogsOpen, history.undo, history.redo, (action) => {
    const card = selectedRef.current ? allCardsRef.current.find((c) => c.id === selectedRef.current) : undefined;
    if (!card) return;
    const e = editsRef.current!;
    if (action === 'sibling') void e.createCardAt(card.parentCardId);
    else if (action === 'child') void e.createCardAt(card.id);
    else if (action === 'outdent') void e.outdent(card);
    else e.editTitle(card);
  }, () => {
    // The canvas's own delete key listens on the whole document; the map's key handler keeps Delete to
    // the map, and the selection is read from the canvas as its key would.
    const gone = flow.getNodes().filter((n) => n.selected) as FlowNode[];
    const goneEdges = flow.getEdges().filter((e) => e.selected);
    if (gone.length > 0 || goneEdges.length > 0) onDelete({ nodes: gone, edges: goneEdges });
  });

  // A change drawn on the canvas alone: the map's node list, and all that is drawn from it, stays as
  // it is until the canvas is handed a new list.
  const { optionsStore, nodesStore } = useReactFlowStoreApi<FlowNode, Edge>();
  const drawOnCanvas = (change: (drawn: FlowNode[]) => FlowNode[]) => optionsStore.getState().setNodes(change(nodesStore.getState().nodes));

  boxesRef.current = () => dropBoxes(nodesRef.current, density);
  const drag = useMapDrag({ nodes, setNodes, drawOnCanvas, allCards, byId, lookup, density, size, edits, selectedCardId, selectOwn, altHeld });

  // Removals go through the delete logic, never straight into the node list. A drag's moves are drawn
  // on the canvas alone and its drop (the last move) goes into the list, so the map is not drawn again
  // on every move. The canvas's own measurements of nodes it has just drawn (no resize in hand) are
  // taken in a task of their own: the nodes carry their sizes already, and the frame that drew them
  // has enough to do.
  const onNodesChange = (changes: NodeChangeset<FlowNode>) => {
    const list = changes.toArray().filter((c) => c.type !== 'remove');
    const kept = new NodeChangeset<FlowNode>(list);
    if (list.length > 0 && list.every((c) => c.type === 'position' && c.dragging === true)) {
      drawOnCanvas((drawn) => kept.applyTo(drawn));
      // The edits read the nodes where they are drawn: the drop is placed from them.
      nodesRef.current = kept.applyTo(nodesRef.current);
    } else if (list.every((c) => c.type === 'dimensions' && !c.resizing && !c.setAttributes)) {
      const news = list.filter((c) => c.type === 'dimensions' && !measuredAsGiven(c, lookupRef.current.get(c.id)));
      if (news.length > 0) setTimeout(() => setNodes((held) => new NodeChangeset<FlowNode>(news).applyTo(held)));
    }
    // The drop: the canvas draws the cards where they were let go already, and the list that follows
    // them is redrawn in a render React may split.
    else if (list.length > 0 && list.every((c) => c.type === 'position' && c.dragging === false)) startTransition(() => setNodes((held) => kept.applyTo(held)));
    else setNodes((held) => kept.applyTo(held));
  };
  const onEdgesChange = (changes: EdgeChangeset<Edge>) => {
    const kept = new EdgeChangeset<Edge>(changes.toArray().filter((c) => c.type !== 'remove'));
    setEdges((list) => kept.applyTo(list));
  };

  // Connections -----------------------------------------------------------------------------------
  const connectEnd = (event: MouseEvent | TouchEvent, state: ConnectionEnd) => {
    const at = 'clientX' in event ? event : event.changedTouches[0];
    const over = at ? document.elementFromPoint(at.clientX, at.clientY)?.closest('.react-flow__node')?.getAttribute('data-id') : null;
    void edits.finishConnection(state, altHeld.current || event.altKey, over ?? null);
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
  const applyCanvasView = (view: CanvasView) => {
    const focus = view.focusedCardId !== null && allCards.some((c) => c.id === view.focusedCardId) ? view.focusedCardId : null;
    setFocusId(focus);
    selectOwn(null);
    setPref({ density: (['compact', 'standard', 'study'] as const).find((d) => d === view.density) ?? 'standard', outlineOpen: view.outlineOpen });
    pendingFit.pending.current = null;
    setZoom(view.viewportZoom);
    const vp = { x: view.viewportX, y: view.viewportY, zoom: view.viewportZoom };
    writeSavedViewport(storage(), notebookId, vp);
    requestAnimationFrame(() =>
      requestAnimationFrame(() => void flow.setViewport(vp, { duration: moveDuration(cameraMoves.applyView.durationMs, reduced) })),
    );
  };
  /** The outline's choice: selected as the canvas's own, and that one node fitted on the next frame. */
  const locateCard = (id: string) => {
    selectOwn(id);
    requestAnimationFrame(() => {
      const m = cameraMoves.outlinePick(flow.getZoom());
      void flow.fitView({ nodes: [{ id }], padding: m.padding, minZoom: m.minZoom, maxZoom: m.maxZoom, duration: moveDuration(m.durationMs, reduced) });
    });
  };
  const snapshot = (name: string) => viewSnapshot(name, liveFocus, flow.getViewport(), density, outlineOpen);

  const align = (mode: AlignMode) => void edits.alignNodes(selectedNodes.map((n) => n.id), mode);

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

  const crumbs = liveFocus ? breadcrumb(allCards, liveFocus) : [];
  const parentOfSelected = selectedCard?.parentCardId ? byId.get(selectedCard.parentCardId) : undefined;

  return (
    <div className={narrow ? 'map-canvas map-canvas--narrow' : 'map-canvas'} ref={pane} data-testid="map-canvas">
      <HandedFlow
        nodes={nodes}
        edges={edges}
        firstView={firstView}
        moving={moving}
        listed={sceneBuilt && (nodes.length > 0 || scene.nodes.length === 0)}
        defaultViewport={startView}
        nodeTypes={nodeTypes}
        onInit={onInit}
        onlyRenderVisibleElements
        minZoom={0.2}
        maxZoom={2}
        zoomOnDoubleClick={false}
        history={history.shown}
        autoPanSpeed={6}
        connectionMode={ConnectionMode.Loose}
        // A plain click on a handle is a connection that ends on no handle (a child of its card).
        connectOnClick={false}
        connectionDragThreshold={0}
        deleteKeyCode={null}
        selectionKeyCode="Shift"
        multiSelectionKeyCode={['Control', 'Meta']}
        proOptions={{ hideAttribution: true }}
        onNodesChange={onNodesChange}
        onEdgesChange={onEdgesChange}
        onMove={(_e, vp: FlowViewport) => setZoom(vp.zoom)}
        onMoveEnd={(_e, vp: FlowViewport) => {
          writeSavedViewport(storage(), notebookId, vp);
          keepCamera(vp);
        }}
        onNodeClick={(event, node) => {
          // Ctrl or Cmd adds to the canvas's own multi-selection; selecting the card would rebuild it away.
          if (!event.ctrlKey && !event.metaKey) selectOwn(node.id);
        }}
        onNodeDoubleClick={(event, node) => {
          const card = byId.get(node.id);
          if (!card) return;
          if (card.isGroup) focusBranch(card.id);
          else if (card.documentId !== null && !event.ctrlKey && !event.metaKey) props.onOpenSource(card);
          else popups.setPeek({ id: card.id, at: { x: event.clientX, y: event.clientY } });
        }}
        onPaneClick={() => {
          selectOwn(null);
          popups.setEdgeMenu(null);
          popups.setNodeMenu(null);
        }}
        onNodeDragStart={drag.onNodeDragStart}
        onNodeDrag={drag.onNodeDrag}
        onNodeDragStop={drag.onNodeDragStop}
        onConnectEnd={connectEnd}
        onDelete={onDelete}
        onEdgeClick={(event, edge) => {
          popups.setNodeMenu(null);
          popups.setEdgeMenu({ edge, at: { x: event.clientX, y: event.clientY } });
        }}
        onEdgeContextMenu={(event, edge) => {
          event.preventDefault();
          popups.setNodeMenu(null);
          popups.setEdgeMenu({ edge, at: { x: event.clientX, y: event.clientY } });
        }}
        onNodeContextMenu={(event, node) => {
          event.preventDefault();
          selectOwn(node.id);
          popups.setEdgeMenu(null);
          popups.setNodeMenu({ id: node.id, at: { x: event.clientX, y: event.clientY } });
        }}
        // The overview measures the pane; with no area yet it would never settle. A narrow pane leaves
        // it out: it would cover a third of the map and push the key hint onto two lines. It walks every
        // node, so it comes once the cards in view are painted and the canvas holds every node, in a
        // frame after that, drawn on its own.
        afterHandover={
          size.width > 0 &&
          size.height > 0 &&
          !narrow && (
            <AfterFirstPaint>
              <MapOverview byId={byId} />
            </AfterFirstPaint>
          )
        }
      >
        <ZoomedBackground zoom={zoomShown} />
      </HandedFlow>

      <div className="map-overlay map-overlay--top-left map-strip-place">
        <HistoryShown history={history.shown}>
          {(h) => (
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
                    setOutlineFocus(card.id);
                  }}
                  onMarkOrganized={(card) =>
                    void cmd.updateCard({ id: card.id, inInbox: false }).catch((e: unknown) => toast.error(`Could not update Inbox: ${errorText(e)}`))
                  }
                />
              }
              tagFilter={<TagFilter cardTags={props.cardTags} active={tagFilter} onChange={setTagFilter} />}
              onNewCard={() => dialogs.newCard.setOpen(true)}
              onGroup={() => dialogs.group.setOpen(true)}
              onAlign={align}
              onLinkSelected={linkSelected}
              views={views}
              onApplyView={applyCanvasView}
              onUpdateView={(view) =>
                void cmd.updateView({ id: view.id, input: snapshot(view.name) }).catch((e: unknown) => toast.error(`Could not update canvas view: ${errorText(e)}`))
              }
              onDeleteView={dialogs.setViewToDelete}
              onSaveView={() => {
                dialogs.saveView.setText('');
                dialogs.saveView.setOpen(true);
              }}
              outlineOpen={outlineOpen}
              onToggleOutline={() => setPref({ outlineOpen: !outlineOpen })}
              history={h}
              onUndo={() => void history.undo()}
              onRedo={() => void history.redo()}
              focusActive={liveFocus !== null}
              onTidy={() => dialogs.setTidyOpen(true)}
              filing={{ label: filing.menuLabel, disabled: filing.analysing, onSelect: filing.start }}
              focusable={selectedCard && inScope(allCards, liveFocus, selectedCard.id) ? selectedCard : null}
              onFocusSelected={() => selectedCard && focusBranch(selectedCard.id)}
              density={density}
              onDensity={(d) => setPref({ density: d })}
            />
          )}
        </HistoryShown>
      </div>
      {outlineOpen && (
        <div
          className="map-overlay map-overlay--outline"
          onFocus={(event) => {
            if (outlineFocus !== null && event.target instanceof HTMLElement && event.target.dataset.outlineId === outlineFocus) setOutlineFocus(null);
          }}
        >
          <HistoryShown history={history.shown}>
            {(h) => (
              <OutlinePanel
                cards={scopeCards}
                selectedCardId={selectedCardId}
                focusCardId={outlineFocus}
                busy={h.busy}
                onSelect={locateCard}
                onOpenSource={props.onOpenSource}
                onToggleCollapse={(card) => callbacksRef.current!.onToggleCollapse(card)}
                onMove={(card, d) => void edits.moveAmongSiblings(card, d)}
                onIndent={(card) => void edits.indent(card)}
                onOutdent={(card) => void edits.outdent(card)}
                onDelete={(id) => {
                  const card = byId.get(id);
                  if (card) void edits.deleteCardWithUndo(card);
                }}
                onClose={() => {
                  setOutlineFocus(null);
                  setPref({ outlineOpen: false });
                }}
              />
            )}
          </HistoryShown>
        </div>
      )}
      <FocusBreadcrumb notebookTitle={props.notebookTitle} crumbs={crumbs} onFocus={focusBranch} />
      <ShownZoomControls zoom={zoomShown} reduced={reduced} onFit={fitAll} />
      {selectedCard && editingId === null && <KeyHint selected={selectedCard} parent={parentOfSelected} notebookTitle={props.notebookTitle} narrow={narrow} />}
      {props.cards.length === 0 && (
        <div className="map-overlay map-overlay--centre map-empty-hint" role="status">
          <p className="map-empty-title">No cards yet</p>
          <p>Excerpts you make in the reader appear here as cards of the map; “New card” starts one by hand.</p>
        </div>
      )}
      <DropHint hint={drag.hint} />

      <CanvasPopups
        popups={popups}
        notebookId={notebookId}
        byId={byId}
        imagesDir={imagesDir}
        tagNames={tagNames}
        sourceTitles={sourceTitles}
        cmd={cmd}
        edits={edits}
        linkOfEdge={linkOfEdge}
        onOpenSource={props.onOpenSource}
        onNewChild={() => dialogs.newCard.setOpen(true)}
        onFocus={(card) => focusBranch(card.id)}
        onFitToContent={(card) => callbacksRef.current!.onFitToContent(card)}
        onEditLabel={(link) => dialogs.setLabelling({ link, text: link.label ?? '' })}
      />

      <ChapterFilingDialog {...filing.dialogProps} />
      <HistoryShown history={history.shown}>
        {(h) => (
          <CanvasDialogs
            dialogs={dialogs}
            cmd={cmd}
            edits={edits}
            selectedCard={selectedCard}
            selectedNodeIds={selectedNodes.map((n) => n.id)}
            focusId={liveFocus}
            byId={byId}
            busy={h.busy}
            snapshot={snapshot}
            onTidied={() => pendingFit.request('tidy')}
          />
        )}
      </HistoryShown>
    </div>
  );
});

/** The dotted background, fading out as the map is zoomed out. */
function ZoomedBackground({ zoom: store }: { zoom: ShownStore<number> }) {
  const zoom = useShown(store);
  const opacity = zoom < 0.35 ? 0 : Math.min(0.36, 0.14 + 0.16 * zoom);
  return <Background variant={BackgroundVariant.Dots} gap={28} size={1} color="var(--muted-foreground)" style={{ opacity }} />;
}

function ShownZoomControls({ zoom, ...props }: { zoom: ShownStore<number>; reduced: boolean; onFit: () => void }) {
  return <ZoomControls zoom={useShown(zoom)} {...props} />;
}

/** What `children` draws of the history's state: drawn again when it changes, the map around it not. */
function HistoryShown({ history, children }: { history: ShownStore<HistoryState>; children: (state: HistoryState) => ReactNode }) {
  return children(useShown(history));
}

/** Where the card being dragged will go if let go here, while a drag lasts. */
function DropHint({ hint: store }: { hint: ShownStore<string | null> }) {
  const hint = useShown(store);
  if (hint === null) return null;
  return (
    <div className="map-overlay map-overlay--bottom-centre map-drop-hint" role="status">
      {hint}
    </div>
  );
}

/**
 * The canvas, given a large map's nodes and edges in batches across frames, those in the first view
 * first (while the camera's first move is under way, only those it shows at the moment), once `listed`
 * says they are the scene's; `afterHandover` is drawn in it once it holds them all.
 */
function HandedFlow({
  nodes,
  edges,
  firstView,
  listed,
  afterHandover,
  children,
  moving,
  history,
  ...props
}: ReactFlowProps<FlowNode, Edge> & {
  nodes: FlowNode[];
  edges: Edge[];
  firstView: Bounds | null;
  /** True while the camera's first move is under way. */
  moving: ShownStore<boolean>;
  listed: boolean;
  afterHandover: ReactNode;
  /** Nodes are not dragged while an action of the history is in flight. */
  history: ShownStore<HistoryState>;
}) {
  const { busy } = useShown(history);
  const movingNow = useShown(moving);
  const { viewportStore } = useReactFlowStoreApi<FlowNode, Edge>();
  const shownView = useCallback(() => {
    const { transform, width, height } = viewportStore.getState();
    return viewBounds({ x: transform[0], y: transform[1], zoom: transform[2] }, { width, height });
  }, [viewportStore]);
  const handed = useNodeHandover(nodes, edges, firstView, handoverBatch, { listed, viewBatch: handoverViewBatch, firstSlice: handoverFirstSlice, slowFrameMs: handoverSlowFrameMs, moving: movingNow, shownView });
  return (
    <ReactFlow {...props} nodes={handed.nodes} edges={handed.edges} nodesDraggable={!busy}>
      {children}
      {handed.done && afterHandover}
    </ReactFlow>
  );
}
