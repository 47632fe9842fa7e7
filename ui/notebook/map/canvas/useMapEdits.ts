// The map's structural edits as history entries. Kept in one hook past the usual size: every edit reads
// the same context at the moment it runs and shares the fresh-card bookkeeping, so a split would pass
// that plumbing between files without making any edit simpler.
import { useRef } from 'react';
import { toast } from '../../../kit/components/Notices';
import { errorText } from '../../../kit/model/errorText';
import type { Card, CardLink, CardPlacementInput } from '../../../shell/bridge/types';
import {
  absolutePosition,
  besideFrame,
  containingFrame,
  type GeometryNode,
  keptPositionForReparent,
  type NodeLookup,
  nodeSizeOr,
} from '../model/geometry';
import { cardCentre } from '../model/camera';
import {
  activeMembers,
  canvasPlace,
  cycleMessage,
  descendantPairsAfterMove,
  descendantsBreadthFirst,
  frameGroupOf,
  indentParent,
  linkLabelEdit,
  nextOrder,
  outdentParent,
  pairAfterMove,
  planGroup,
  type PositionChange,
  releasedPlacements,
  siblingMoveOrder,
  type SubtreeMove,
  titleCommitStart,
  wouldCycle,
} from '../model/edits';
import { alignInGroups, alignLabels, alreadyAlignedNotice, type AlignMode } from '../model/align';
import type { HistoryEntry } from '../model/history';
import { densityMetrics, type Density, type Point } from '../model/layout';
import type { CommitMode } from '../model/scene';
import type { MapCommands } from './useMapCommands';

/** What the edits read at the moment they run. */
export interface EditContext {
  notebookId: string;
  /** The notebook's full live card list. */
  cards: readonly Card[];
  links: readonly CardLink[];
  nodes: readonly GeometryNode[];
  selectedId: string | null;
  focusId: string | null;
  density: Density;
  cmd: MapCommands;
  execute: (entry: HistoryEntry) => Promise<boolean>;
  recordApplied: (entry: HistoryEntry) => Promise<boolean>;
  /** Selects a card as the canvas's own selection (no centring). */
  select: (id: string | null) => void;
  setFocus: (id: string | null) => void;
  setEditing: (id: string | null) => void;
  /** Centres the camera on a canvas point. */
  centreOn: (point: Point) => void;
  /** Brings a card into view once its node is drawn (the camera moves only when it is out of view). */
  reveal: (id: string) => void;
}

/** Where a connection drag ended: the canvas's final connection state, as far as the map reads it. */
export interface ConnectionEnd {
  isValid: boolean | null;
  fromNode: { id: string } | null;
  toNode: { id: string } | null;
  fromHandle: { type: 'source' | 'target' } | null;
}

type Pair = { x: number | null; y: number | null };

/**
 * The canvas's structural edits, each a history entry (or a plain command where nothing is recorded).
 * `shown` is the workspace's holder of the shown canvas's context, so that an entry recorded by a canvas
 * since unmounted acts on the one shown when it is undone or redone.
 */
export function useMapEdits(read: () => EditContext, shown?: { current: (() => EditContext) | null }) {
  const fresh = useRef(new Set<string>());
  const own = useRef<(() => EditContext) | null>(read);
  const ctxRef = shown ?? own;
  ctxRef.current = read;
  const ctx = () => (ctxRef.current ?? read)();

  const lookupOf = (c: EditContext): NodeLookup => new Map(c.nodes.map((n) => [n.id, n]));
  const cardOf = (c: EditContext, id: string) => c.cards.find((x) => x.id === id);
  const fail = (error: unknown, prefix = '') => toast.error(`${prefix}${errorText(error)}`);

  /**
   * A reparent entry, or null when nothing changes. Descendants' stored positions move with `shifts`.
   * A move under a parent takes the card out of the Inbox; its undo puts it back there.
   */
  function reparentEntry(label: string, card: Card, parent: string | null, order: number, at: Pair, shifts: PositionChange[] = []): HistoryEntry | null {
    const same = card.parentCardId === parent && card.sortOrder === order && card.posX === at.x && card.posY === at.y;
    if (same && shifts.length === 0) return null;
    const { cmd } = ctx();
    const moveShifts = (to: 'from' | 'to') =>
      Promise.all(shifts.map((s) => cmd.setCardPosition({ id: s.id, x: s[to].x, y: s[to].y })));
    return {
      label,
      apply: async () => {
        await cmd.reparentCard({ id: card.id, parentCardId: parent, sortOrder: order, x: at.x, y: at.y });
        await moveShifts('to');
      },
      revert: async () => {
        await cmd.reparentCard({ id: card.id, parentCardId: card.parentCardId, sortOrder: card.sortOrder, x: card.posX, y: card.posY });
        if (card.inInbox && parent !== null) await cmd.updateCard({ id: card.id, inInbox: true });
        await moveShifts('from');
      },
    };
  }

  function positionEntry(label: string, card: Card, at: Point): HistoryEntry | null {
    if (card.posX === at.x && card.posY === at.y) return null;
    const { cmd } = ctx();
    return {
      label,
      apply: () => cmd.setCardPosition({ id: card.id, x: at.x, y: at.y }).then(() => {}),
      revert: () => cmd.setCardPosition({ id: card.id, x: card.posX, y: card.posY }).then(() => {}),
    };
  }

  async function run(entry: HistoryEntry | null, then?: () => void) {
    if (entry === null) {
      then?.();
      return;
    }
    if (await ctx().execute(entry)) then?.();
  }

  /** Reparents refused here when they would put a card inside its own subtree. */
  function guardCycle(card: Card, parent: string | null): boolean {
    if (!wouldCycle(ctx().cards, card.id, parent)) return true;
    toast.error(cycleMessage);
    return false;
  }

  /** `card` moving under `parentId`, as the canvas draws it now. */
  function subtreeMove(c: EditContext, card: Card, parentId: string | null): SubtreeMove {
    const lookup = lookupOf(c);
    const nodeAt = (id: string) => {
      const n = lookup.get(id);
      return n ? absolutePosition(n, lookup) : null;
    };
    return { cards: c.cards, cardId: card.id, parentId, nodeAt };
  }

  /** The descendants' stored pairs converted for the frames they lie in once `card` is under `parentId`. */
  function shiftsFor(c: EditContext, card: Card, parentId: string | null): PositionChange[] {
    return descendantPairsAfterMove(subtreeMove(c, card, parentId));
  }

  /** A card's stored pair under a new parent: kept, and converted where the move changes its frame. */
  function keptPair(c: EditContext, card: Card, parentId: string | null): Pair {
    const stored = { x: card.posX, y: card.posY };
    if (card.posX === null || card.posY === null) return stored;
    const after = c.cards.map((x) => (x.id === card.id ? { ...x, parentCardId: parentId } : x));
    if (frameGroupOf(after, card.id) === frameGroupOf(c.cards, card.id)) return stored;
    return pairAfterMove(subtreeMove(c, card, parentId), card.id) ?? stored;
  }

  /** Where a card stands on the canvas: its node's place, else its stored pair made absolute. */
  function placeOf(c: EditContext, card: Card): Pair {
    return canvasPlace(c.cards, card.id, subtreeMove(c, card, card.parentCardId).nodeAt) ?? { x: card.posX, y: card.posY };
  }

  // Creating -------------------------------------------------------------------------------------

  async function createCardAt(parentId: string | null, color = 'blue') {
    const c = ctx();
    // A card made where the map draws nothing (under a hidden card, outside the focus scope) would have
    // no title field and stay behind blank: none is made.
    const drawn = parentId === null ? c.focusId === null : c.nodes.some((n) => n.id === parentId);
    if (!drawn) return;
    const order = parentId === null ? null : nextOrder(c.cards, parentId);
    let created: Card | null = null;
    try {
      // A child of a collapsed card would have no node to type its title in.
      const parent = parentId === null ? undefined : cardOf(c, parentId);
      if (parent?.collapsed) await c.cmd.setCardCollapsed({ id: parent.id, collapsed: false });
      created = await c.cmd.createExcerpt({ notebookId: c.notebookId, displayTitle: '', color });
      if (parentId !== null) await c.cmd.reparentCard({ id: created.id, parentCardId: parentId, sortOrder: order!, x: null, y: null });
      fresh.current.add(created.id);
      c.select(created.id);
      c.setEditing(created.id);
      c.reveal(created.id);
    } catch (error) {
      if (created) await c.cmd.deleteCard(created.id).catch(() => {});
      fail(error);
    }
  }

  function creationEntry(id: string): HistoryEntry {
    const noted = { selected: false, focused: false };
    return {
      label: 'Create card',
      apply: async () => {
        await ctx().cmd.restoreCard({ id, childIds: [] });
        if (noted.selected) ctx().select(id);
        if (noted.focused) ctx().setFocus(id);
      },
      revert: async () => {
        const c = ctx();
        noted.selected = c.selectedId === id;
        noted.focused = c.focusId === id;
        if (noted.selected) c.select(null);
        if (noted.focused) c.setFocus(null);
        try {
          await c.cmd.deleteCard(id);
        } catch (error) {
          if (noted.selected) c.select(id);
          if (noted.focused) c.setFocus(id);
          throw error;
        }
      },
    };
  }

  async function recordCreation(id: string) {
    if (!(await ctx().recordApplied(creationEntry(id)))) toast.error('Could not add card creation to canvas history');
  }

  /** The new-card dialog: a titled card under the selected card (or at the roots). */
  async function createTitledCard(title: string): Promise<boolean> {
    const c = ctx();
    const parent = c.selectedId;
    const order = parent === null ? null : nextOrder(c.cards, parent);
    let created: Card | null = null;
    try {
      created = await c.cmd.createExcerpt({ notebookId: c.notebookId, displayTitle: title.trim(), color: 'blue' });
      if (parent !== null) await c.cmd.reparentCard({ id: created.id, parentCardId: parent, sortOrder: order!, x: null, y: null });
    } catch (error) {
      if (created) await c.cmd.deleteCard(created.id).catch(() => {});
      fail(error, 'Could not create card: ');
      return false;
    }
    await recordCreation(created.id);
    c.reveal(created.id);
    return true;
  }

  /** F2: edits the card's title in place, only where its node is drawn (a hidden card has no field). */
  function editTitle(card: Card) {
    const c = ctx();
    if (c.nodes.some((n) => n.id === card.id && n.type === 'card')) c.setEditing(card.id);
  }

  async function commitTitle(card: Card, text: string, mode: CommitMode) {
    const c = ctx();
    const start = titleCommitStart(card, text, mode, fresh.current.has(card.id));
    if (start === 'discard') {
      c.setEditing(null);
      await deleteCardWithUndo(card, { withoutHistory: true });
      return;
    }
    if (start === 'end') {
      c.setEditing(null);
      return;
    }
    const wasFresh = fresh.current.delete(card.id);
    const t = text.trim();
    try {
      if (t !== (card.displayTitle ?? '')) await c.cmd.updateCard({ id: card.id, displayTitle: t });
      if (wasFresh) await recordCreation(card.id);
    } catch (error) {
      if (wasFresh) fresh.current.add(card.id);
      fail(error);
      return;
    }
    if (mode === 'child') await createCardAt(card.id);
    else if (mode === 'sibling') await createCardAt(card.parentCardId);
    else if (mode === 'outdent') await outdent(card);
    else c.setEditing(null);
  }

  // Deleting -------------------------------------------------------------------------------------

  async function deleteCardWithUndo(card: Card, { withoutHistory = false } = {}) {
    const c = ctx();
    const children = c.cards.filter((x) => x.parentCardId === card.id).map((x) => x.id);
    const wasSelected = c.selectedId === card.id;
    const wasFocused = c.focusId === card.id;
    const clear = () => {
      if (ctx().selectedId === card.id) ctx().select(null);
      if (ctx().focusId === card.id) ctx().setFocus(null);
    };
    const putBack = () => {
      if (wasSelected) ctx().select(card.id);
      if (wasFocused) ctx().setFocus(card.id);
    };

    if (fresh.current.has(card.id) || withoutHistory) {
      const wasFresh = fresh.current.delete(card.id);
      clear();
      try {
        await c.cmd.deleteCard(card.id);
      } catch (error) {
        if (wasFresh) fresh.current.add(card.id);
        putBack();
        fail(error);
      }
      return;
    }

    const guarded = (action: () => Promise<unknown>) => async () => {
      clear();
      try {
        await action();
      } catch (error) {
        putBack();
        throw error;
      }
    };

    if (card.isGroup) {
      const lookup = lookupOf(c);
      const frameNode = lookup.get(card.id);
      const shownAsFrame = frameNode?.type === 'frame';
      const groupAt = frameNode ? absolutePosition(frameNode, lookup) : card.posX !== null && card.posY !== null ? { x: card.posX, y: card.posY } : null;
      const { previous, released } = releasedPlacements({
        group: card,
        cards: c.cards,
        nodeAt: (id) => {
          const n = lookup.get(id);
          if (!n) return null;
          return shownAsFrame ? absolutePosition(n, lookup) : n.position;
        },
        frameAt: shownAsFrame ? groupAt : null,
        storedOrigin: groupAt,
      });
      await run({
        label: 'Delete group',
        apply: guarded(() => ctx().cmd.setCardGroupActive({ id: card.id, active: false, members: released })),
        revert: async () => {
          await ctx().cmd.setCardGroupActive({ id: card.id, active: true, members: previous });
          putBack();
        },
      });
      return;
    }
    await run({
      label: 'Delete card',
      apply: guarded(() => ctx().cmd.deleteCard(card.id)),
      revert: async () => {
        await ctx().cmd.restoreCard({ id: card.id, childIds: children });
        putBack();
      },
    });
  }

  /** The canvas's delete key: each selected node whose parent node is not selected too, one after another. */
  async function deleteNodes(ids: readonly string[]) {
    const c = ctx();
    const chosen = new Set(ids);
    const lookup = lookupOf(c);
    for (const id of ids) {
      const parent = lookup.get(id)?.parentId;
      if (parent !== undefined && chosen.has(parent)) continue;
      const card = cardOf(ctx(), id);
      if (card) await deleteCardWithUndo(card);
    }
  }

  // Moving in the tree ---------------------------------------------------------------------------

  async function outdent(card: Card) {
    const c = ctx();
    const parent = outdentParent(c.cards, card);
    if (parent === undefined) return;
    await run(reparentEntry('Outdent card', card, parent, nextOrder(c.cards, parent), keptPair(c, card, parent), shiftsFor(c, card, parent)));
  }

  async function indent(card: Card) {
    const c = ctx();
    const parent = indentParent(c.cards, card);
    if (!parent || !guardCycle(card, parent.id)) return;
    await run(reparentEntry('Indent card', card, parent.id, nextOrder(c.cards, parent.id), { x: null, y: null }, shiftsFor(c, card, parent.id)));
  }

  async function moveAmongSiblings(card: Card, direction: -1 | 1) {
    const order = siblingMoveOrder(ctx().cards, card, direction < 0 ? 'up' : 'down');
    if (order === null) return;
    await run(
      reparentEntry(direction < 0 ? 'Move card up' : 'Move card down', card, card.parentCardId, order, { x: card.posX, y: card.posY }),
    );
  }

  /** Makes `child` a child of `parent` from a connection, keeping its place when it has one. */
  async function connectReparent(parentId: string, childId: string) {
    const c = ctx();
    const child = cardOf(c, childId);
    if (!child || !guardCycle(child, parentId)) return;
    const lookup = lookupOf(c);
    const kept = keptPositionForReparent(child, lookup.get(childId), lookup.get(parentId), lookup);
    await run(
      reparentEntry('Reparent card', child, parentId, nextOrder(c.cards, parentId), kept ?? { x: null, y: null }, shiftsFor(c, child, parentId)),
    );
  }

  async function detach(card: Card, label = 'Detach card') {
    const c = ctx();
    if (card.parentCardId === null) return;
    await run(reparentEntry(label, card, null, nextOrder(c.cards, null), placeOf(c, card), shiftsFor(c, card, null)));
  }

  async function removeFromGroup(card: Card) {
    const c = ctx();
    if (c.focusId !== null) c.setFocus(null);
    const lookup = lookupOf(c);
    const node = lookup.get(card.id);
    const frame = node?.parentId !== undefined ? lookup.get(node.parentId) : card.parentCardId ? lookup.get(card.parentCardId) : undefined;
    // Without nodes the stored pair is made absolute through the frame; a missing pair is left to the layout.
    const at: Pair = node && frame ? besideFrame(node, frame, densityMetrics[c.density].gapX, lookup) : placeOf(c, card);
    const m = densityMetrics[c.density];
    const size = node ? nodeSizeOr(node, { width: m.nodeWidth, height: m.nodeHeight }) : { width: m.nodeWidth, height: m.nodeHeight };
    await run(reparentEntry('Remove from group', card, null, nextOrder(c.cards, null), at, shiftsFor(c, card, null)), () => {
      if (at.x !== null && at.y !== null) ctx().centreOn(cardCentre({ x: at.x, y: at.y }, size));
    });
  }

  // Dropping -------------------------------------------------------------------------------------

  /** A reparent onto a drop target: the card's absolute place made relative to the target's frame. */
  async function dropOnto(card: Card, targetId: string, label = 'Reparent card', then?: () => void) {
    const c = ctx();
    if (!guardCycle(card, targetId)) return;
    const lookup = lookupOf(c);
    const node = lookup.get(card.id);
    const target = lookup.get(targetId);
    const frame = target ? containingFrame(target, lookup) : null;
    let at: Pair = { x: null, y: null };
    if (node && frame) {
      const abs = absolutePosition(node, lookup);
      const o = absolutePosition(frame, lookup);
      at = { x: abs.x - o.x, y: abs.y - o.y };
    }
    await run(reparentEntry(label, card, targetId, nextOrder(c.cards, targetId), at, shiftsFor(c, card, targetId)), then);
  }

  async function moveOutOfGroup(card: Card, then?: () => void) {
    const c = ctx();
    await run(reparentEntry('Move out of group', card, null, nextOrder(c.cards, null), placeOf(c, card), shiftsFor(c, card, null)), then);
  }

  async function moveTo(card: Card, at: Point, label: string, then?: () => void) {
    await run(positionEntry(label, card, { x: Math.round(at.x), y: Math.round(at.y) }), then);
  }

  async function moveMany(moves: ReadonlyArray<{ card: Card; at: Point }>, label: string, then?: () => void) {
    const changed = moves
      .map(({ card, at }) => ({ card, at: { x: Math.round(at.x), y: Math.round(at.y) } }))
      .filter(({ card, at }) => card.posX !== at.x || card.posY !== at.y);
    if (changed.length === 0) {
      then?.();
      return;
    }
    const { cmd } = ctx();
    await run(
      {
        label,
        apply: () => Promise.all(changed.map(({ card, at }) => cmd.setCardPosition({ id: card.id, x: at.x, y: at.y }))).then(() => {}),
        revert: () => Promise.all(changed.map(({ card }) => cmd.setCardPosition({ id: card.id, x: card.posX, y: card.posY }))).then(() => {}),
      },
      then,
    );
  }

  /** Aligns the given selected nodes (cards and frames), one group per frame and one for the top level. */
  async function alignNodes(ids: readonly string[], mode: AlignMode) {
    const c = ctx();
    const chosen = new Set(ids);
    const metrics = densityMetrics[c.density];
    const nodes = c.nodes.filter((n) => chosen.has(n.id) && cardOf(c, n.id));
    const moves = alignInGroups(nodes, mode, { width: metrics.nodeWidth, height: metrics.nodeHeight }).flatMap((m) => {
      const card = cardOf(c, m.id);
      return card ? [{ card, at: { x: m.x, y: m.y } }] : [];
    });
    if (moves.length === 0) toast.info(alreadyAlignedNotice);
    else await moveMany(moves, alignLabels[mode].history);
  }

  // Groups ---------------------------------------------------------------------------------------

  async function groupSelection(name: string, selectedIds: readonly string[]): Promise<boolean> {
    const c = ctx();
    const title = name.trim();
    if (title === '' || selectedIds.length === 0) return false;
    const lookup = lookupOf(c);
    const selected = selectedIds.flatMap((id) => {
      const card = cardOf(c, id);
      const node = lookup.get(id);
      return card && node ? [{ card, at: absolutePosition(node, lookup) }] : [];
    });
    if (selected.length === 0) return false;
    const chosen = new Set(selected.map((s) => s.card.id));
    const carried = new Map<string, { card: Card; at: Point }>();
    for (const { card } of selected) {
      for (const d of descendantsBreadthFirst(c.cards, card.id)) {
        if (chosen.has(d.id) || d.posX === null || d.posY === null) continue;
        const at = canvasPlace(c.cards, d.id, subtreeMove(c, d, d.parentCardId).nodeAt);
        if (at) carried.set(d.id, { card: d, at });
      }
    }
    const plan = planGroup(selected, [...carried.values()]);
    let group: Card;
    try {
      group = await c.cmd.createCardGroup({ title, x: plan.corner.x, y: plan.corner.y, members: plan.members });
    } catch (error) {
      fail(error, 'Could not create group: ');
      return false;
    }
    const members: CardPlacementInput[] = activeMembers(plan, group.id);
    const recorded = await ctx().recordApplied({
      label: 'Group cards',
      apply: async () => {
        await ctx().cmd.setCardGroupActive({ id: group.id, active: true, members });
        ctx().select(group.id);
      },
      revert: async () => {
        if (ctx().selectedId === group.id) ctx().select(null);
        await ctx().cmd.setCardGroupActive({ id: group.id, active: false, members: plan.previous });
        ctx().select(selected[0]?.card.id ?? null);
      },
    });
    if (!recorded) toast.error('Could not add grouping to canvas history');
    ctx().select(group.id);
    return true;
  }

  // Links ----------------------------------------------------------------------------------------

  async function addLink(fromCardId: string, toCardId: string) {
    if (fromCardId === toCardId) return;
    const { cmd } = ctx();
    await run({
      label: 'Add link',
      apply: () => cmd.addLink({ fromCardId, toCardId, label: null }).then(() => {}),
      revert: () => cmd.removeLink({ fromCardId, toCardId }).then(() => {}),
    });
  }

  async function removeLinks(links: readonly CardLink[]) {
    const { cmd } = ctx();
    if (links.length === 1) {
      const link = links[0]!;
      await run({
        label: 'Remove link',
        apply: () => cmd.removeLink({ fromCardId: link.fromCardId, toCardId: link.toCardId }).then(() => {}),
        revert: () => cmd.addLink({ fromCardId: link.fromCardId, toCardId: link.toCardId, label: link.label }).then(() => {}),
      });
      return;
    }
    for (const link of links) await cmd.removeLink({ fromCardId: link.fromCardId, toCardId: link.toCardId }).catch(fail);
  }

  async function setLinkLabel(link: CardLink, text: string) {
    const edit = linkLabelEdit(link.label, text);
    if (edit === null) return;
    const { cmd } = ctx();
    const ends = { fromCardId: link.fromCardId, toCardId: link.toCardId };
    await run({
      label: edit.label,
      apply: () => cmd.addLink({ ...ends, label: edit.next }).then(() => {}),
      revert: () => cmd.addLink({ ...ends, label: link.label }).then(() => {}),
    });
  }

  /**
   * A connection drawn on the canvas ended. It runs from the source-handle end to the target-handle end,
   * whichever end the drag began on. Alt makes a link, else the target end's card moves under the
   * source end's; a drag from a source handle that ends on no valid handle makes a child.
   */
  /**
   * A connection drawn from a handle. `overNodeId` is the node under the pointer where it ended: with Alt
   * held, a connection dropped on another card (not only on its handle) links the two.
   */
  async function finishConnection(end: ConnectionEnd, alt: boolean, overNodeId: string | null = null) {
    const { fromNode, toNode, fromHandle, isValid } = end;
    if (!fromNode) return;
    const fromSource = fromHandle?.type !== 'target';
    const toId = isValid && toNode ? toNode.id : alt ? overNodeId : null;
    if (toId !== null && toId !== fromNode.id) {
      const [source, target] = fromSource ? [fromNode.id, toId] : [toId, fromNode.id];
      if (alt) await addLink(source, target);
      else await connectReparent(source, target);
      return;
    }
    if (fromSource) await createCardAt(fromNode.id);
  }

  /** Tree edges deleted: each child with a parent is detached, one after another. */
  async function detachChildren(childIds: readonly string[]) {
    for (const id of childIds) {
      const card = cardOf(ctx(), id);
      if (card?.parentCardId) await detach(card);
    }
  }

  return {
    fresh,
    createCardAt,
    createTitledCard,
    editTitle,
    commitTitle,
    deleteCardWithUndo,
    deleteNodes,
    outdent,
    indent,
    moveAmongSiblings,
    connectReparent,
    detach,
    detachChildren,
    removeFromGroup,
    dropOnto,
    moveOutOfGroup,
    moveTo,
    moveMany,
    alignNodes,
    groupSelection,
    addLink,
    finishConnection,
    removeLinks,
    setLinkLabel,
  };
}

export type MapEdits = ReturnType<typeof useMapEdits>;
