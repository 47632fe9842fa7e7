import type { Card, CardLink } from '../../../shell/bridge/types';
import { type Density, densityMetrics, frameHeader, frameMargin, type LayoutInput, type Point, TreeLayout } from './layout';
import { ancestorIds, childrenByParent, descendantIds } from './tree';

export { frameMargin };
/** Where a member without any position sits inside its frame. */
export const defaultMemberSpot: Point = { x: frameMargin, y: frameHeader };
export const frameMinWidth = 36;
export const frameMinHeight = 48;
/** Grid slots for new members start this far below the frame's top. */
export const frameSlotTop = 48;
/** A frame is larger than its cards when it exceeds its minimum width or height by more than this. */
export const frameSlack = 24;

export type CommitMode = 'none' | 'sibling' | 'child' | 'outdent';

export interface SceneCallbacks {
  onToggleCollapse: (card: Card) => void;
  onPeek: (card: Card, screen: Point) => void;
  onCommitEdit: (card: Card, text: string, mode: CommitMode) => void;
  onResize: (group: Card, width: number, height: number, x: number, y: number) => void;
  onFitToContent: (group: Card) => void;
}

export interface CardNodeData {
  [key: string]: unknown;
  card: Card;
  density: Density;
  hasChildren: boolean;
  imagesDir: string | null;
  tags: readonly string[];
  sourceTitle: string | null;
  dimmed: boolean;
  isEditing: boolean;
  onToggleCollapse: SceneCallbacks['onToggleCollapse'];
  onPeek: SceneCallbacks['onPeek'];
  onCommitEdit: SceneCallbacks['onCommitEdit'];
}

export interface FrameNodeData {
  [key: string]: unknown;
  card: Card;
  memberCount: number;
  minWidth: number;
  minHeight: number;
  onToggleCollapse: SceneCallbacks['onToggleCollapse'];
  onResize: SceneCallbacks['onResize'];
  onFitToContent: SceneCallbacks['onFitToContent'];
}

export interface SceneCardNode {
  id: string;
  type: 'card';
  position: Point;
  parentId?: string;
  selected: boolean;
  data: CardNodeData;
}

export interface SceneFrameNode {
  id: string;
  type: 'frame';
  position: Point;
  width: number;
  height: number;
  selected: boolean;
  data: FrameNodeData;
}

export type SceneNode = SceneFrameNode | SceneCardNode;

export interface SceneEdge {
  id: string;
  source: string;
  target: string;
  kind: 'tree' | 'link';
  label?: string;
}

export interface Scene {
  nodes: SceneNode[];
  edges: SceneEdge[];
}

export interface SceneInput {
  /** The cards the map draws (the notebook's live cards, or those carrying the chosen tag). */
  cards: readonly Card[];
  /** The notebook's full live card list: children and frames are judged on it, never on a filtered list. */
  allCards: readonly Card[];
  /** The focused card of a focus scope, or null for the whole map. */
  focusedCardId: string | null;
  links: readonly CardLink[];
  selectedId: string | null;
  density: Density;
  /** Tag names per card id. */
  tagNames: ReadonlyMap<string, readonly string[]>;
  /** Document titles per document id. */
  sourceTitles: ReadonlyMap<string, string>;
  /** The active tag filter's name, or null. */
  tagFilter: string | null;
  editingId: string | null;
  imagesDir: string | null;
  callbacks: SceneCallbacks;
}

const hasManual = (c: Pick<Card, 'posX' | 'posY'>) => c.posX !== null && c.posY !== null;
const stored = (c: Card): Point => ({ x: c.posX!, y: c.posY! });
const origin: Point = { x: 0, y: 0 };
const noTags: readonly string[] = [];

/** Cards in scope: all cards, or the focused card and its descendants. */
function scopeCards(cards: readonly Card[], focusedCardId: string | null): Card[] {
  if (focusedCardId === null) return [...cards];
  const focused = cards.find((c) => c.id === focusedCardId);
  if (!focused) return [...cards];
  const inScope = new Set([focused.id, ...descendantIds(focused.id, childrenByParent(cards))]);
  return cards.filter((c) => inScope.has(c.id));
}

/** The nodes and edges the canvas draws. Frames come first so that a frame precedes its members. */
export function buildScene(input: SceneInput): Scene {
  const { density, callbacks } = input;
  const metrics = densityMetrics[density];
  const scope = scopeCards(input.cards, input.focusedCardId);
  const byId = new Map(scope.map((c) => [c.id, c]));
  const inScope = (id: string | null): id is string => id !== null && byId.has(id);

  const childCount = new Map<string, number>();
  for (const c of input.allCards) {
    if (c.parentCardId !== null) childCount.set(c.parentCardId, (childCount.get(c.parentCardId) ?? 0) + 1);
  }
  const frameLike = (c: Card) => c.isGroup && !c.collapsed && (childCount.get(c.id) ?? 0) > 0;
  const parentInScope = (id: string) => byId.get(id)?.parentCardId;
  // A frame-like card with no frame-like ancestor in scope is drawn as a frame (when it is not hidden).
  const outermostFrame = (c: Card) => frameLike(c) && !ancestorIds(c.id, parentInScope, (a) => byId.has(a)).some((a) => frameLike(byId.get(a)!));

  const layoutInputs: LayoutInput[] = scope.map((c) => ({
    id: c.id,
    parentId: inScope(c.parentCardId) ? c.parentCardId : null,
    sortOrder: c.sortOrder,
    collapsed: c.collapsed,
    manual: hasManual(c) ? stored(c) : null,
    frame: outermostFrame(c),
  }));
  const layout = TreeLayout(layoutInputs, metrics);
  const visible = (id: string) => byId.has(id) && !layout.hidden.has(id);

  const scopeChildren = childrenByParent(scope);
  const frames: SceneFrameNode[] = [];
  const memberOf = new Map<string, { frameId: string; position: Point }>();
  for (const card of scope) {
    if (!outermostFrame(card) || !visible(card.id)) continue;
    const framePos = hasManual(card) ? stored(card) : (layout.positions.get(card.id) ?? origin);
    const frameLayout = layout.positions.get(card.id) ?? origin;
    const members = descendantIds(card.id, scopeChildren).filter((id) => !layout.hidden.has(id));
    const inFrame = new Map<string, Point>();
    const autoPlaced: string[] = [];
    for (const id of members) {
      const member = byId.get(id)!;
      const own = layout.positions.get(id) ?? origin;
      if (hasManual(member)) {
        inFrame.set(id, stored(member));
        continue;
      }
      // Nearest ancestor inside the frame with a stored position.
      const anchor = ancestorIds(id, parentInScope, (a) => a !== card.id && byId.has(a)).find((a) =>
        hasManual(byId.get(a)!),
      );
      if (anchor !== undefined) {
        const a = layout.positions.get(anchor) ?? origin;
        const base = stored(byId.get(anchor)!);
        inFrame.set(id, { x: base.x + own.x - a.x, y: base.y + own.y - a.y });
      } else {
        inFrame.set(id, { x: own.x - frameLayout.x, y: own.y - frameLayout.y });
        autoPlaced.push(id);
      }
    }
    // Members placed only by the layout keep their arrangement, moved so that it starts at the default spot.
    if (autoPlaced.length > 0) {
      let minX = Infinity;
      let minY = Infinity;
      for (const id of autoPlaced) {
        const p = inFrame.get(id)!;
        minX = Math.min(minX, p.x);
        minY = Math.min(minY, p.y);
      }
      const dx = defaultMemberSpot.x - minX;
      const dy = defaultMemberSpot.y - minY;
      for (const id of autoPlaced) {
        const p = inFrame.get(id)!;
        inFrame.set(id, { x: p.x + dx, y: p.y + dy });
      }
    }
    let minWidth = frameMinWidth;
    let minHeight = frameMinHeight;
    for (const id of members) {
      const p = inFrame.get(id)!;
      minWidth = Math.max(minWidth, p.x + metrics.nodeWidth + frameMargin);
      minHeight = Math.max(minHeight, p.y + metrics.nodeHeight + frameMargin);
      memberOf.set(id, { frameId: card.id, position: p });
    }
    frames.push({
      id: card.id,
      type: 'frame',
      position: framePos,
      width: Math.max(minWidth, card.frameW ?? 0),
      height: Math.max(minHeight, card.frameH ?? 0),
      selected: card.id === input.selectedId,
      data: {
        card,
        memberCount: members.length,
        minWidth,
        minHeight,
        onToggleCollapse: callbacks.onToggleCollapse,
        onResize: callbacks.onResize,
        onFitToContent: callbacks.onFitToContent,
      },
    });
  }
  const frameIds = new Set(frames.map((f) => f.id));

  const documents = new Set<string>();
  for (const c of input.cards) if (c.documentId !== null) documents.add(c.documentId);
  const showSources = documents.size >= 2;

  const cardNodes: SceneCardNode[] = [];
  for (const card of scope) {
    if (!visible(card.id) || frameIds.has(card.id)) continue;
    const member = memberOf.get(card.id);
    // The list from the input itself, so an unchanged card's data stays the same value from scene to scene.
    const tags = input.tagNames.get(card.id) ?? noTags;
    const node: SceneCardNode = {
      id: card.id,
      type: 'card',
      position: member ? member.position : (layout.positions.get(card.id) ?? origin),
      selected: card.id === input.selectedId,
      data: {
        card,
        density,
        hasChildren: (childCount.get(card.id) ?? 0) > 0,
        imagesDir: input.imagesDir,
        tags,
        sourceTitle: showSources && card.documentId !== null ? (input.sourceTitles.get(card.documentId) ?? null) : null,
        dimmed: input.tagFilter !== null && !tags.includes(input.tagFilter),
        isEditing: card.id === input.editingId,
        onToggleCollapse: callbacks.onToggleCollapse,
        onPeek: callbacks.onPeek,
        onCommitEdit: callbacks.onCommitEdit,
      },
    };
    if (member) node.parentId = member.frameId;
    cardNodes.push(node);
  }

  const edges: SceneEdge[] = [];
  for (const card of scope) {
    const parent = card.parentCardId;
    if (!visible(card.id) || !inScope(parent) || !visible(parent) || frameIds.has(parent)) continue;
    edges.push({ id: `tree:${card.id}`, source: parent, target: card.id, kind: 'tree' });
  }
  for (const link of input.links) {
    if (!visible(link.fromCardId) || !visible(link.toCardId)) continue;
    const edge: SceneEdge = {
      id: `link:${link.fromCardId}:${link.toCardId}`,
      source: link.fromCardId,
      target: link.toCardId,
      kind: 'link',
    };
    if (link.label !== null) edge.label = link.label;
    edges.push(edge);
  }

  return { nodes: [...frames, ...cardNodes], edges };
}

/** `buildScene` that answers its previous scene while every input is the same value as last time. */
/** Builds scenes, answering the last one again while its input is the same. */
export interface SceneBuilder {
  (input: SceneInput): Scene;
  /** The scene built for `input` already, or null when building it is due. */
  held: (input: SceneInput) => Scene | null;
}

export function memoizedSceneBuilder(): SceneBuilder {
  let last: { input: SceneInput; scene: Scene } | null = null;
  const held = (input: SceneInput) => {
    if (last === null) return null;
    const prev = last.input;
    return (Object.keys(input) as Array<keyof SceneInput>).every((k) => Object.is(prev[k], input[k])) ? last.scene : null;
  };
  const build = (input: SceneInput) => {
    const kept = held(input);
    if (kept !== null) return kept;
    const scene = buildScene(input);
    last = { input, scene };
    return scene;
  };
  return Object.assign(build, { held });
}

/** Whether a frame is larger than its cards, so that "Fit" is offered. */
export const frameIsLarger = (size: { width: number; height: number }, min: { minWidth: number; minHeight: number }) =>
  size.width > min.minWidth + frameSlack || size.height > min.minHeight + frameSlack;
