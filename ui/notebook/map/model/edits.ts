import { cardTitle } from '../../../kit/model/cardTitle';
import type { CanvasViewInput, Card, CardPlacementInput } from '../../../shell/bridge/types';
import { maxZoom, minZoom, type Viewport } from './camera';
import type { Density, Point } from './layout';
import { ancestorIds, breadthFirst, childrenByParent, compareSiblings, descendantIds } from './tree';

// Edit planners of the map canvas. Structural facts (orders, children, descendants) are always judged on
// the notebook's full live card list, never on a tag-filtered one.

type Cards = readonly Card[];

/** 1 + the larger of 0 and the largest `sortOrder` among the cards under `parentId` (null: the roots). */
export function nextOrder(cards: Cards, parentId: string | null): number {
  let top = 0;
  for (const c of cards) if (c.parentCardId === parentId && c.sortOrder > top) top = c.sortOrder;
  return top + 1;
}

const parentLookup = (cards: Cards) => {
  const byId = new Map(cards.map((c) => [c.id, c]));
  return (id: string) => byId.get(id)?.parentCardId;
};

/** Whether putting `cardId` under `parentId` would make a card its own ancestor. */
export function wouldCycle(cards: Cards, cardId: string, parentId: string | null): boolean {
  if (parentId === null) return false;
  if (parentId === cardId) return true;
  return ancestorIds(parentId, parentLookup(cards)).includes(cardId);
}

export const cycleMessage = 'cannot move a card into its own subtree';

/** Descendants of a card over the full list, breadth-first; a cycle is walked once. */
export function descendantsBreadthFirst(cards: Cards, rootId: string): Card[] {
  const children = childrenByParent(cards);
  for (const list of children.values()) list.sort(compareSiblings);
  return breadthFirst(rootId, children);
}

export const hasChildren = (cards: Cards, id: string) => cards.some((c) => c.parentCardId === id);

/** Siblings of a card in sibling order (the cards with the same parent). */
export function siblingsOf(cards: Cards, card: Card): Card[] {
  return cards.filter((c) => c.parentCardId === card.parentCardId).sort(compareSiblings);
}

/** The new `sortOrder` for moving a card one place up or down, or null when it cannot move. */
export function siblingMoveOrder(cards: Cards, card: Card, direction: 'up' | 'down'): number | null {
  const list = siblingsOf(cards, card);
  const i = list.findIndex((c) => c.id === card.id);
  const j = direction === 'up' ? i - 1 : i + 1;
  if (i < 0 || j < 0 || j >= list.length) return null;
  const at = (k: number) => list[k]!.sortOrder;
  if (direction === 'up') return j === 0 ? at(0) - 1 : (at(j - 1) + at(j)) / 2;
  return j === list.length - 1 ? at(j) + 1 : (at(j) + at(j + 1)) / 2;
}

/** The sibling just before the card, its new parent on indent; null for the first sibling. */
export function indentParent(cards: Cards, card: Card): Card | null {
  const list = siblingsOf(cards, card);
  const i = list.findIndex((c) => c.id === card.id);
  return i > 0 ? list[i - 1]! : null;
}

/** The parent an outdent moves the card to (null for the roots), or undefined for a root card. */
export function outdentParent(cards: Cards, card: Card): string | null | undefined {
  if (card.parentCardId === null) return undefined;
  return cards.find((c) => c.id === card.parentCardId)?.parentCardId ?? null;
}

export interface GroupPlan {
  corner: Point;
  members: CardPlacementInput[];
  previous: CardPlacementInput[];
}

/** Frame corner offsets from the selected cards' top-left. */
export const groupPadding = { x: 18, y: 18 + 30 };

/**
 * Members and corner of a new group from the selected cards (in node order) at their absolute positions.
 * `carried` are the selected cards' other descendants with a manual position, at their absolute places:
 * they come into the new frame too, so their pairs are stored against its corner (parents unchanged).
 */
export function planGroup(selected: ReadonlyArray<{ card: Card; at: Point }>, carried: ReadonlyArray<{ card: Card; at: Point }> = []): GroupPlan {
  const x0 = Math.min(...selected.map((s) => s.at.x)) - groupPadding.x;
  const y0 = Math.min(...selected.map((s) => s.at.y)) - groupPadding.y;
  const ids = new Set(selected.map((s) => s.card.id));
  const byId = new Map(selected.map((s) => [s.card.id, s.card]));
  const parentOf = (id: string) => byId.get(id)?.parentCardId;
  const members = selected.map(({ card, at }, k) => {
    const top = !ancestorIds(card.id, parentOf).some((a) => ids.has(a));
    return {
      id: card.id,
      parentCardId: card.parentCardId,
      sortOrder: top ? k + 1 : card.sortOrder,
      x: at.x - x0,
      y: at.y - y0,
      attachToGroup: top,
    };
  });
  const inside = carried
    .filter(({ card }) => !ids.has(card.id))
    .map(({ card, at }) => ({ ...placementOf(card), x: at.x - x0, y: at.y - y0, attachToGroup: false }));
  return {
    corner: { x: x0, y: y0 },
    members: [...members, ...inside],
    previous: [...selected, ...carried.filter(({ card }) => !ids.has(card.id))].map(({ card }) => placementOf(card)),
  };
}

/** A card's stored placement. */
export const placementOf = (card: Card): CardPlacementInput => ({
  id: card.id,
  parentCardId: card.parentCardId,
  sortOrder: card.sortOrder,
  x: card.posX,
  y: card.posY,
});

/** The members a new group switches on: top members under the group, without the attach flag. */
export function activeMembers(plan: GroupPlan, groupId: string): CardPlacementInput[] {
  return plan.members.map(({ attachToGroup, ...m }) => (attachToGroup ? { ...m, parentCardId: groupId } : m));
}

export interface ReleaseInput {
  group: Card;
  cards: Cards;
  /** Absolute canvas positions of the nodes drawn now. */
  nodeAt: (id: string) => Point | null;
  /** The group's own absolute position when it is shown as a frame, else null. */
  frameAt: Point | null;
  /** The absolute origin stored frame-relative positions refer to (the group's place), or null when unknown. */
  storedOrigin: Point | null;
}

/**
 * Placements of a deleted group's descendants: direct children go to the group's parent. A descendant
 * keeps its drawn absolute place; without a node its stored pair is made absolute (members' pairs are
 * relative to the group), and without a stored pair it gets none, so the layout places it.
 */
export function releasedPlacements({ group, cards, nodeAt, storedOrigin }: ReleaseInput): {
  previous: CardPlacementInput[];
  released: CardPlacementInput[];
} {
  const descendants = descendantsBreadthFirst(cards, group.id);
  const released = descendants.map((d) => {
    const at = nodeAt(d.id);
    let x: number | null = null;
    let y: number | null = null;
    if (at) ({ x, y } = at);
    else if (d.posX !== null && d.posY !== null && storedOrigin) {
      x = d.posX + storedOrigin.x;
      y = d.posY + storedOrigin.y;
    }
    return {
      id: d.id,
      parentCardId: d.parentCardId === group.id ? group.parentCardId : d.parentCardId,
      sortOrder: d.sortOrder,
      x,
      y,
    };
  });
  return { previous: descendants.map(placementOf), released };
}

export interface PositionChange {
  id: string;
  from: { x: number | null; y: number | null };
  to: { x: number; y: number };
}

const canvasOrigin: Point = { x: 0, y: 0 };

/**
 * Where a card stands on the canvas now: its node's place, else its stored pair made absolute through
 * the frame it lies in, else null (the layout places it and it has no node).
 */
export function canvasPlace(cards: Cards, id: string, nodeAt: (id: string) => Point | null): Point | null {
  const drawn = nodeAt(id);
  if (drawn) return drawn;
  const card = cards.find((c) => c.id === id);
  if (!card || card.posX === null || card.posY === null) return null;
  const frame = frameGroupOf(cards, id);
  const o = frame === null ? canvasOrigin : canvasPlace(cards, frame, nodeAt);
  return o ? { x: card.posX + o.x, y: card.posY + o.y } : null;
}

/** A card moving under a new parent, with what the canvas draws now. */
export interface SubtreeMove {
  cards: Cards;
  cardId: string;
  parentId: string | null;
  /** Absolute places of the nodes drawn now. */
  nodeAt: (id: string) => Point | null;
}

/**
 * The stored pair that keeps a card of the moved subtree where it stands, measured against the frame it
 * lies in after the move (a frame keeps its place, so its members keep their offsets from it). Null
 * when the card or that frame has no known place.
 */
export function pairAfterMove(m: SubtreeMove, id: string): Point | null {
  const after = m.cards.map((c) => (c.id === m.cardId ? { ...c, parentCardId: m.parentId } : c));
  const frame = frameGroupOf(after, id);
  const o = frame === null ? canvasOrigin : canvasPlace(m.cards, frame, m.nodeAt);
  const at = canvasPlace(m.cards, id, m.nodeAt);
  return o && at ? { x: Math.round(at.x - o.x), y: Math.round(at.y - o.y) } : null;
}

/**
 * The moved card's descendants with a manual position, each stored anew against the frame it lies in
 * after the move, so that none of them jumps; those whose pair stays are left out.
 */
export function descendantPairsAfterMove(m: SubtreeMove): PositionChange[] {
  const children = childrenByParent(m.cards);
  const byId = new Map(m.cards.map((c) => [c.id, c]));
  const out: PositionChange[] = [];
  for (const id of descendantIds(m.cardId, children)) {
    const c = byId.get(id)!;
    if (c.posX === null || c.posY === null) continue;
    const to = pairAfterMove(m, id);
    if (to && (to.x !== c.posX || to.y !== c.posY)) out.push({ id, from: { x: c.posX, y: c.posY }, to });
  }
  return out;
}

/**
 * A resize from the left or top edge moves a frame's corner from `from` to `to`; its members' positions
 * are relative to that corner, so each member is stored at its place less the move and stays where it
 * is on the canvas (members the layout placed are pinned there). None when the corner stayed.
 */
export function membersAfterCornerMove(
  members: ReadonlyArray<{ id: string; position: Point }>,
  from: Point,
  to: Point,
): Array<{ id: string; x: number; y: number }> {
  const dx = to.x - from.x;
  const dy = to.y - from.y;
  if (dx === 0 && dy === 0) return [];
  return members.map((m) => ({ id: m.id, x: Math.round(m.position.x - dx), y: Math.round(m.position.y - dy) }));
}

/** The frame group a card lies in (its outermost expanded group ancestor with members), or null. */
export function frameGroupOf(cards: Cards, cardId: string): string | null {
  const byId = new Map(cards.map((c) => [c.id, c]));
  const framed = (id: string) => {
    const c = byId.get(id);
    return !!c && c.isGroup && !c.collapsed;
  };
  const frames = ancestorIds(cardId, (id) => byId.get(id)?.parentCardId).filter(framed);
  return frames.at(-1) ?? null;
}

// Drop targets ---------------------------------------------------------------------------------

export interface DropBox {
  id: string;
  x: number;
  y: number;
  width: number;
  height: number;
  /** The node's parent node (its frame), if any. */
  parentId?: string;
}

/**
 * The node under the pointer while `draggedId` is dragged: the smallest box holding the pointer, leaving
 * out the dragged node, its descendants and, for a top-level node, every node inside a frame.
 */
export function dropTarget(pointer: Point, boxes: readonly DropBox[], draggedId: string, excluded: ReadonlySet<string>): string | null {
  const dragged = boxes.find((b) => b.id === draggedId);
  const topLevel = dragged?.parentId === undefined;
  let best: DropBox | null = null;
  for (const b of boxes) {
    if (b.id === draggedId || excluded.has(b.id) || (topLevel && b.parentId !== undefined)) continue;
    if (pointer.x < b.x || pointer.x > b.x + b.width || pointer.y < b.y || pointer.y > b.y + b.height) continue;
    if (!best || b.width * b.height < best.width * best.height) best = b;
  }
  return best?.id ?? null;
}

export type DropKind =
  | { kind: 'many'; count: number }
  | { kind: 'frame' }
  | { kind: 'out-of-group' }
  | { kind: 'inside-group' }
  | { kind: 'pin' }
  | { kind: 'reposition' }
  | { kind: 'into'; targetId: string }
  | { kind: 'child'; targetId: string };

export interface DropContext {
  cards: Cards;
  draggedCount: number;
  dragged: Card;
  draggedIsFrame: boolean;
  /** The frame node the dragged node sits in, or null at top level. */
  frameId: string | null;
  targetId: string | null;
  targetIsFrame: boolean;
}

/** What dropping here means. */
export function dropKind(c: DropContext): DropKind {
  if (c.draggedCount > 1) return { kind: 'many', count: c.draggedCount };
  if (c.draggedIsFrame) return { kind: 'frame' };
  const target = c.targetId === null ? null : (c.cards.find((x) => x.id === c.targetId) ?? null);
  if (c.frameId !== null) {
    if (target === null) return { kind: 'out-of-group' };
    if (target.id === c.frameId || target.id === c.dragged.parentCardId) return { kind: 'inside-group' };
  } else {
    if (target === null) return { kind: 'pin' };
    const ancestors = ancestorIds(c.dragged.id, parentLookup(c.cards));
    if (ancestors.includes(target.id)) return { kind: 'reposition' };
  }
  return c.targetIsFrame || target.isGroup ? { kind: 'into', targetId: target.id } : { kind: 'child', targetId: target.id };
}

// Cut by characters (code points), so a character outside the basic plane is never split in half.
const quoted = (card: Card | undefined) => `“${Array.from(cardTitle(card)).slice(0, 42).join('')}”`;

/**
 * The card a drop links the dragged card to when Alt is held: a drop onto another card or a group,
 * which without Alt would make it a child there. Null for every other drop, which Alt leaves as it is.
 */
export function linkDropTarget(kind: DropKind, alt: boolean): string | null {
  return alt && (kind.kind === 'into' || kind.kind === 'child') ? kind.targetId : null;
}

/** The drop hint and whether the target is highlighted; with Alt a drop onto a card adds a link. */
export function dropHint(kind: DropKind, cards: Cards, alt = false): { label: string; highlight: boolean } {
  const find = (id: string) => cards.find((c) => c.id === id);
  if (linkDropTarget(kind, alt) !== null) return { label: 'Add link', highlight: true };
  switch (kind.kind) {
    case 'many':
      return { label: `Move ${kind.count} cards`, highlight: false };
    case 'frame':
      return { label: 'Move group', highlight: false };
    case 'out-of-group':
      return { label: 'Move out of group', highlight: false };
    case 'inside-group':
      return { label: 'Reposition inside group', highlight: false };
    case 'pin':
      return { label: 'Pin card here', highlight: false };
    case 'reposition':
      return { label: 'Reposition card', highlight: false };
    case 'into':
      return { label: `Move into ${quoted(find(kind.targetId))}`, highlight: true };
    case 'child':
      return { label: `Make child of ${quoted(find(kind.targetId))}`, highlight: true };
  }
}

// Titles, links, views -------------------------------------------------------------------------

/** What committing a typed title does first. Only a fresh card is ever dropped without history. */
export function titleCommitStart(
  card: Pick<Card, 'displayTitle' | 'noteMd' | 'excerptText' | 'excerptImage' | 'anchor'>,
  text: string,
  mode: 'none' | 'sibling' | 'child' | 'outdent',
  fresh: boolean,
): 'discard' | 'end' | 'save' {
  const t = text.trim();
  const blank = !card.displayTitle && !card.noteMd && !card.excerptText && !card.excerptImage && !card.anchor;
  if (t === '' && blank && mode === 'none') return fresh ? 'discard' : 'end';
  return 'save';
}

/** A link label as stored: trimmed, inner blanks reduced to one, null when empty. */
export const normalizeLinkLabel = (text: string): string | null => {
  const t = text.trim().replace(/\s+/g, ' ');
  return t === '' ? null : t;
};

/** The history label of a label change, or null when nothing changes. */
export function linkLabelEdit(previous: string | null, text: string): { label: string; next: string | null } | null {
  const next = normalizeLinkLabel(text);
  if (next === previous) return null;
  const label = previous === null ? 'Add link label' : next === null ? 'Clear link label' : 'Edit link label';
  return { label, next };
}

export const clampZoom = (zoom: number) => Math.min(maxZoom, Math.max(minZoom, zoom));

/** A saved view of the current canvas; the zoom is held inside the range the store accepts. */
export function viewSnapshot(
  name: string,
  focusedCardId: string | null,
  viewport: Viewport,
  density: Density,
  outlineOpen: boolean,
): CanvasViewInput {
  return {
    name,
    focusedCardId,
    viewportX: viewport.x,
    viewportY: viewport.y,
    viewportZoom: clampZoom(viewport.zoom),
    density,
    outlineOpen,
  };
}

/**
 * The short name of the keyboard hint: the trimmed title, "Group" for an untitled group, else the name
 * the card goes by everywhere else (an excerpt card without a title is named by its note or text).
 */
export function shortName(card: Pick<Card, 'displayTitle' | 'isGroup' | 'noteMd' | 'excerptText'>): string {
  const t = card.displayTitle?.trim() ?? '';
  if (t === '' && card.isGroup) return 'Group';
  return cardTitle(card);
}

/** The focused card's ancestry from the top down to itself, walked once through a cycle. */
export function breadcrumb(cards: Cards, focusedId: string): Card[] {
  const byId = new Map(cards.map((c) => [c.id, c]));
  const focused = byId.get(focusedId);
  if (!focused) return [];
  const up = ancestorIds(focusedId, (id) => byId.get(id)?.parentCardId, (id) => byId.has(id));
  return [...up.reverse().map((id) => byId.get(id)!), focused];
}

/** Whether a card lies in the focus scope (the focused card or a descendant). */
export function inScope(cards: Cards, focusedId: string | null, cardId: string): boolean {
  if (focusedId === null) return true;
  if (cardId === focusedId) return true;
  return ancestorIds(cardId, parentLookup(cards)).includes(focusedId);
}
