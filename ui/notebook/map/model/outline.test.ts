import { describe, expect, it } from 'vitest';
import { makeCard } from '../../../testSupport/cards';
import { outlineRows } from './outline';
import { compareSiblings } from './tree';

const rows = (cards: ReturnType<typeof makeCard>[], query?: string) =>
  outlineRows(cards, query).map((r) => `${'  '.repeat(r.depth)}${r.card.id}${r.hasChildren ? '+' : ''}`);

describe('compareSiblings', () => {
  const cases = [
    { name: 'sort order first', a: { id: 'b', sortOrder: 1, createdAt: 5 }, b: { id: 'a', sortOrder: 2, createdAt: 1 } },
    { name: 'then creation time', a: { id: 'b', sortOrder: 1, createdAt: 1 }, b: { id: 'a', sortOrder: 1, createdAt: 2 } },
    { name: 'then id', a: { id: 'a', sortOrder: 1, createdAt: 1 }, b: { id: 'b', sortOrder: 1, createdAt: 1 } },
  ];
  it.each(cases)('$name', ({ a, b }) => {
    expect(compareSiblings(a, b)).toBeLessThan(0);
    expect(compareSiblings(b, a)).toBeGreaterThan(0);
  });
});

describe('outlineRows', () => {
  const cards = [
    makeCard({ id: 'r2', sortOrder: 2 }),
    makeCard({ id: 'r1', sortOrder: 1, collapsed: true }),
    makeCard({ id: 'c1', parentCardId: 'r1', displayTitle: 'Needle here' }),
    makeCard({ id: 'c2', parentCardId: 'r1', sortOrder: 1 }),
    makeCard({ id: 'd1', parentCardId: 'r2', displayTitle: 'Other' }),
    makeCard({ id: 'e1', parentCardId: 'd1', noteMd: 'a **needle** in a note' }),
  ];
  const cases = [
    { name: 'collapsed cards stay closed, their children never start walks', query: '', want: ['r1+', 'r2+', '  d1+', '    e1'] },
    { name: 'a query keeps matches with their ancestors and opens collapsed ones', query: '  NEEDLE ', want: ['r1+', '  c1', 'r2+', '  d1+', '    e1'] },
    { name: 'no match: no rows', query: 'absent', want: [] },
  ];
  it.each(cases)('$name', ({ query, want }) => {
    expect(rows(cards, query)).toEqual(want);
  });
});
