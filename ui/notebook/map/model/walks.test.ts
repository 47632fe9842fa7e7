import { describe, expect, it } from 'vitest';
import { makeCard } from '../../../testSupport/cards';
import { sceneInput } from '../../../testSupport/mapScene';
import type { Card } from '../../../shell/bridge/types';
import { absolutePosition, type GeometryNode } from './geometry';
import { TreeLayout } from './layout';
import { outlineRows } from './outline';
import { buildScene } from './scene';
import { ancestorIds, childrenByParent, descendantIds } from './tree';

// Stored trees that no walk may hang on: parent cycles (a restore can re-attach them) and missing parents.
const trees: Array<{ name: string; cards: Card[]; focus: string }> = [
  {
    name: 'two-card cycle beside a root',
    cards: [makeCard({ id: 'r' }), makeCard({ id: 'a', parentCardId: 'b' }), makeCard({ id: 'b', parentCardId: 'a', sortOrder: 1 })],
    focus: 'a',
  },
  {
    name: 'self-parent group',
    cards: [makeCard({ id: 'g', parentCardId: 'g', isGroup: true }), makeCard({ id: 'c', parentCardId: 'g' })],
    focus: 'g',
  },
  {
    name: 'group cycle with a tail',
    cards: [
      makeCard({ id: 'g1', parentCardId: 'g2', isGroup: true }),
      makeCard({ id: 'g2', parentCardId: 'g1', isGroup: true }),
      makeCard({ id: 't', parentCardId: 'g2' }),
    ],
    focus: 'g1',
  },
  {
    name: 'missing parent',
    cards: [makeCard({ id: 'o', parentCardId: 'gone' }), makeCard({ id: 'k', parentCardId: 'o' })],
    focus: 'o',
  },
];

const scene = (cards: Card[], focusedCardId: string | null) => buildScene(sceneInput(cards, { focusedCardId }));

describe.each(trees)('every walk ends on: $name', ({ cards, focus }) => {
  const byId = new Map(cards.map((c) => [c.id, c]));

  it('outline rows list each card once, with and without a query', () => {
    expect(outlineRows(cards).map((r) => r.card.id).sort()).toEqual(cards.map((c) => c.id).sort());
    expect(outlineRows(cards, 'untitled').map((r) => r.card.id).sort()).toEqual(cards.map((c) => c.id).sort());
  });

  it('layout, descendants and ancestors end', () => {
    TreeLayout(cards.map((c) => ({ id: c.id, parentId: c.parentCardId, sortOrder: c.sortOrder, collapsed: c.collapsed, manual: null })));
    const children = childrenByParent(cards);
    for (const c of cards) {
      expect(descendantIds(c.id, children).length).toBeLessThan(cards.length);
      expect(ancestorIds(c.id, (id) => byId.get(id)?.parentCardId, (id) => byId.has(id)).length).toBeLessThan(cards.length);
    }
  });

  it('the scene ends, with and without a focus, each card at most once', () => {
    for (const f of [null, focus]) {
      const ids = scene(cards, f).nodes.map((n) => n.id);
      expect(new Set(ids).size).toBe(ids.length);
    }
  });

  it('absolute positions end on nodes whose parents form the same cycle', () => {
    const lookup = new Map<string, GeometryNode>(
      cards.map((c) => [c.id, { id: c.id, position: { x: 1, y: 1 }, ...(c.parentCardId ? { parentId: c.parentCardId } : {}) }]),
    );
    for (const node of lookup.values()) expect(absolutePosition(node, lookup).x).toBeLessThanOrEqual(cards.length);
  });
});

describe('where cycle and orphan cards land', () => {
  it('outline: a cycle walk starts at depth 0 after all other rows, its cycle child below it', () => {
    expect(outlineRows(trees[0]!.cards).map((r) => [r.card.id, r.depth])).toEqual([
      ['r', 0],
      ['a', 0],
      ['b', 1],
    ]);
  });

  it('layout: a card whose parent is missing is a root', () => {
    const result = TreeLayout([{ id: 'o', parentId: 'gone', sortOrder: 0, collapsed: false, manual: null }]);
    expect(result.positions.get('o')).toEqual({ x: 0, y: 0 });
  });
});
