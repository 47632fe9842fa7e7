// Applying a filing plan: where the cards go, the commands that put them there, and the history entry
// that takes back exactly the commands that were answered.
import type { CardGroupSwitch, NewCardGroup } from '../../../../shell/bridge/cards';
import type { Card, CardPlacementInput } from '../../../../shell/bridge/types';
import { absolutePosition, type GeometryNode, nodeSize } from '../../model/geometry';
import type { HistoryEntry } from '../../model/history';
import { type Density, type DensityMetrics, densityMetrics, gridColumns, type Point } from '../../model/layout';
import { buildScene, frameMargin, frameSlotTop } from '../../model/scene';
import { descendantIds, childrenByParent } from '../../model/tree';
import type { FilingPlan } from './analysis';

/** Height of a new group's title band, added to its grid when the next group is placed below it. */
const groupHeader = 66;

export interface PlacementContext {
  /** The notebook's full live card list. */
  allCards: readonly Card[];
  /** The canvas's nodes now; a member's position relative to its frame. */
  nodes: readonly GeometryNode[];
  density: Density;
}

export interface MergeStep {
  kind: 'merge';
  groupId: string;
  placements: CardPlacementInput[];
  previous: CardPlacementInput[];
}

export interface ReuseStep {
  kind: 'reuse';
  groupId: string;
  placements: CardPlacementInput[];
  previous: CardPlacementInput[];
}

export interface CreateStep {
  kind: 'create';
  title: string;
  x: number;
  y: number;
  /** Each flagged `attachToGroup`, since the group's id is not known before it exists. */
  members: CardPlacementInput[];
  previous: CardPlacementInput[];
}

export type FilingStep = MergeStep | ReuseStep | CreateStep;

/** A step whose command was answered; for a new group, its id and its members' placements under it. */
export type AppliedStep = MergeStep | ReuseStep | { kind: 'create'; groupId: string; placements: CardPlacementInput[]; previous: CardPlacementInput[] };

export interface FilingCommands {
  setCardGroupActive: (change: CardGroupSwitch) => Promise<unknown>;
  setCardPlacements: (members: CardPlacementInput[]) => Promise<unknown>;
  createCardGroup: (group: NewCardGroup) => Promise<Card>;
}

const previousPlacement = (card: Card): CardPlacementInput => ({
  id: card.id,
  parentCardId: card.parentCardId,
  sortOrder: card.sortOrder,
  x: card.posX,
  y: card.posY,
});

/** Grid slot k of c columns below `top`, inside a frame. */
const slot = (k: number, c: number, top: number, m: DensityMetrics): Point => ({
  x: frameMargin + (k % c) * (m.nodeWidth + m.gapX),
  y: top + Math.floor(k / c) * (m.nodeHeight + m.gapY),
});

/** Right edge and top of all nodes in canvas coordinates; a node without a size counts as one card. */
function nodeBounds(nodes: readonly GeometryNode[], m: DensityMetrics): { right: number; top: number } | null {
  if (nodes.length === 0) return null;
  const lookup = new Map(nodes.map((n) => [n.id, n]));
  let right = -Infinity;
  let top = Infinity;
  for (const node of nodes) {
    const at = absolutePosition(node, lookup);
    const size = nodeSize(node);
    right = Math.max(right, at.x + (size.width || m.nodeWidth));
    top = Math.min(top, at.y);
  }
  return { right, top };
}

/** The nodes the canvas draws for `cards` with nothing selected, filtered or edited. */
export function plainSceneNodes(cards: readonly Card[], allCards: readonly Card[], density: Density): GeometryNode[] {
  const noop = () => {};
  return buildScene({
    cards,
    allCards,
    focusedCardId: null,
    links: [],
    selectedId: null,
    density,
    tagNames: new Map(),
    sourceTitles: new Map(),
    tagFilter: null,
    editingId: null,
    imagesDir: null,
    callbacks: { onToggleCollapse: noop, onPeek: noop, onCommitEdit: noop, onResize: noop, onFitToContent: noop },
  }).nodes;
}

/**
 * Where the members of a group stand inside its frame when it is drawn open: the canvas shows none of
 * them while the group is collapsed, and the tag filter may hide some.
 */
function openFramePositions(groupId: string, cards: readonly Card[], density: Density): Map<string, Point> {
  const group = cards.find((c) => c.id === groupId);
  if (!group) return new Map();
  const inside = new Set(descendantIds(groupId, childrenByParent(cards)));
  const subtree = [{ ...group, parentCardId: null, collapsed: false }, ...cards.filter((c) => inside.has(c.id))];
  const out = new Map<string, Point>();
  for (const node of plainSceneNodes(subtree, subtree, density)) {
    if (node.type === 'card' && node.parentId === groupId) out.set(node.id, node.position);
  }
  return out;
}

/** The placements of a whole plan, in the order they are sent. */
export function filingSteps(plan: FilingPlan, ctx: PlacementContext): FilingStep[] {
  const m = densityMetrics[ctx.density];
  const rowStep = m.nodeHeight + m.gapY;
  const byId = new Map(ctx.allCards.map((c) => [c.id, c]));
  const children = childrenByParent(ctx.allCards);
  const lookup = new Map(ctx.nodes.map((n) => [n.id, n]));

  // Free slots and next sort orders per group, carried across the steps of this one application.
  const slotTops = new Map<string, number>();
  const nextOrders = new Map<string, number>();
  const takeSlots = (groupId: string, count: number): Point[] => {
    let top = slotTops.get(groupId);
    if (top === undefined) {
      top = frameSlotTop;
      let open: Map<string, Point> | null = null;
      for (const id of descendantIds(groupId, children)) {
        const node = lookup.get(id);
        let y: number | undefined;
        if (node && node.parentId === groupId) y = node.position.y;
        else y = (open ??= openFramePositions(groupId, ctx.allCards, ctx.density)).get(id)?.y;
        if (y !== undefined) top = Math.max(top, y + m.nodeHeight + m.gapY);
      }
    }
    const c = gridColumns(count);
    slotTops.set(groupId, top + Math.ceil(count / c) * rowStep);
    return Array.from({ length: count }, (_, k) => slot(k, c, top, m));
  };
  const takeOrders = (groupId: string, count: number): number[] => {
    let start = nextOrders.get(groupId);
    if (start === undefined) {
      start = 0;
      for (const child of children.get(groupId) ?? []) start = Math.max(start, child.sortOrder);
    }
    nextOrders.set(groupId, start + count);
    return Array.from({ length: count }, (_, k) => start + k + 1);
  };

  const steps: FilingStep[] = [];
  for (const { canonical, duplicate } of plan.duplicates) {
    const roots = duplicate.rootIds.filter((id) => byId.has(id));
    if (roots.length === 0) continue;
    const target = canonical.group.id;
    const slots = takeSlots(target, roots.length);
    const orders = takeOrders(target, roots.length);
    const rootIndex = new Map(roots.map((id, k) => [id, k]));
    const members = duplicate.memberIds.map((id) => byId.get(id)).filter((c): c is Card => c !== undefined);
    steps.push({
      kind: 'merge',
      groupId: duplicate.group.id,
      placements: members.map((card) => {
        const k = rootIndex.get(card.id);
        if (k === undefined) return { id: card.id, parentCardId: card.parentCardId, sortOrder: card.sortOrder, x: null, y: null };
        return { id: card.id, parentCardId: target, sortOrder: orders[k]!, x: slots[k]!.x, y: slots[k]!.y };
      }),
      previous: members.map(previousPlacement),
    });
  }

  const bounds = nodeBounds(ctx.nodes, m);
  const columnX = bounds ? bounds.right + 2 * m.gapX : 0;
  let cursorY = bounds ? bounds.top : 0;
  for (const bucket of plan.buckets) {
    const c = gridColumns(bucket.cards.length);
    const previous = bucket.cards.map(previousPlacement);
    if (bucket.destination) {
      const target = bucket.destination.group.id;
      const slots = takeSlots(target, bucket.cards.length);
      const orders = takeOrders(target, bucket.cards.length);
      steps.push({
        kind: 'reuse',
        groupId: target,
        placements: bucket.cards.map((card, k) => ({ id: card.id, parentCardId: target, sortOrder: orders[k]!, ...slots[k]! })),
        previous,
      });
      continue;
    }
    steps.push({
      kind: 'create',
      title: bucket.groupTitle,
      x: columnX,
      y: cursorY,
      members: bucket.cards.map((card, k) => ({
        id: card.id,
        parentCardId: card.parentCardId,
        sortOrder: k + 1,
        ...slot(k, c, frameSlotTop, m),
        attachToGroup: true,
      })),
      previous,
    });
    cursorY += groupHeader + Math.ceil(bucket.cards.length / c) * rowStep + 2 * m.gapY;
  }
  return steps;
}

export interface FilingRun {
  applied: AppliedStep[];
  /** The error of the command that stopped the run, or null when every step was answered. */
  error: unknown;
}

/**
 * Sends the steps one after another and stops at the first failure. A step counts as applied only
 * once its command has answered; each command is one transaction of the store, so a failed one left
 * nothing behind and `applied` is exactly what the store now holds.
 */
export async function runFiling(steps: readonly FilingStep[], commands: FilingCommands): Promise<FilingRun> {
  const applied: AppliedStep[] = [];
  try {
    for (const step of steps) {
      if (step.kind === 'merge') {
        await commands.setCardGroupActive({ id: step.groupId, active: false, members: step.placements });
        applied.push(step);
      } else if (step.kind === 'reuse') {
        await commands.setCardPlacements(step.placements);
        applied.push(step);
      } else {
        const group = await commands.createCardGroup({ title: step.title, x: step.x, y: step.y, members: step.members });
        const placements = step.members.map(({ id, sortOrder, x, y }) => ({ id, parentCardId: group.id, sortOrder, x, y }));
        applied.push({ kind: 'create', groupId: group.id, placements, previous: step.previous });
      }
    }
    return { applied, error: null };
  } catch (error) {
    return { applied, error };
  }
}

export interface FilingCounts {
  filed: number;
  reuses: number;
  created: number;
  merged: number;
}

export function filingCounts(applied: readonly AppliedStep[]): FilingCounts {
  const counts: FilingCounts = { filed: 0, reuses: 0, created: 0, merged: 0 };
  for (const step of applied) {
    if (step.kind === 'merge') counts.merged += 1;
    else {
      counts.filed += step.placements.length;
      if (step.kind === 'reuse') counts.reuses += 1;
      else counts.created += 1;
    }
  }
  return counts;
}

export const filingLabel = ({ filed, merged }: FilingCounts): string =>
  filed > 0 ? `File ${filed} cards by chapter` : `Merge ${merged} duplicate chapter groups`;

export const filingNotice = ({ filed, reuses, created, merged }: FilingCounts): string =>
  `Filed ${filed} cards; reused ${reuses} groups; created ${created}; merged ${merged} duplicates`;

/**
 * The one history entry of a filing: redo replays the applied steps in order, undo takes them back in
 * the opposite order with every list reversed.
 */
export function filingHistoryEntry(applied: readonly AppliedStep[], commands: FilingCommands): HistoryEntry {
  const merges = applied.filter((s) => s.kind === 'merge');
  const reuses = applied.filter((s) => s.kind === 'reuse');
  const creates = applied.filter((s) => s.kind === 'create');
  return {
    label: filingLabel(filingCounts(applied)),
    apply: async () => {
      for (const s of merges) await commands.setCardGroupActive({ id: s.groupId, active: false, members: s.placements });
      for (const s of reuses) await commands.setCardPlacements(s.placements);
      for (const s of creates) await commands.setCardGroupActive({ id: s.groupId, active: true, members: s.placements });
    },
    revert: async () => {
      const back = (list: CardPlacementInput[]) => [...list].reverse();
      for (const s of [...creates].reverse()) {
        await commands.setCardGroupActive({ id: s.groupId, active: false, members: back(s.previous) });
      }
      for (const s of [...reuses].reverse()) await commands.setCardPlacements(back(s.previous));
      for (const s of [...merges].reverse()) {
        await commands.setCardGroupActive({ id: s.groupId, active: true, members: back(s.previous) });
      }
    },
  };
}
