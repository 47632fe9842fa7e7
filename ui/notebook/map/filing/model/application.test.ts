import { describe, expect, it } from 'vitest';
import type { CardGroupSwitch, NewCardGroup } from '../../../../shell/bridge/cards';
import type { Card, CardPlacementInput, Chapter } from '../../../../shell/bridge/types';
import { makeCard } from '../../../../testSupport/cards';
import type { GeometryNode } from '../../model/geometry';
import { type FilingPlan, filingPlan } from './analysis';
import {
  type AppliedStep,
  type FilingCommands,
  filingCounts,
  filingHistoryEntry,
  filingLabel,
  filingSteps,
  runFiling,
} from './application';

const pdf = (page: number) => JSON.stringify({ kind: 'pdf', page, rects: [] });
const chapter = (ord: number, heading: string, pageStart: number): Chapter => ({ heading, pageStart, pageEnd: pageStart + 9, ord, chunks: 0 });
const excerpt = (id: string, documentId: string, page: number, extra: Partial<Card> = {}) =>
  makeCard({ id, documentId, anchor: pdf(page), ...extra });
const group = (id: string, title: string, extra: Partial<Card> = {}) => makeCard({ id, displayTitle: title, isGroup: true, ...extra });
const cardNode = (id: string, x: number, y: number, parentId?: string): GeometryNode => ({
  id,
  type: 'card',
  position: { x, y },
  ...(parentId ? { parentId } : {}),
});
const frameNode = (id: string, x: number, y: number, width: number, height: number): GeometryNode => ({
  id,
  type: 'frame',
  position: { x, y },
  width,
  height,
});

const chapters = new Map([
  ['book', [chapter(0, 'Opening', 1), chapter(1, 'Method', 20), chapter(2, 'Ending', 40)]],
  ['other', [chapter(0, 'Prologue', 1)]],
]);
const planOf = (cards: Card[], titles: [string, string][] = [['book', 'Deep Work']]): FilingPlan =>
  filingPlan({ allCards: cards, scopeCards: cards, chapters, indexStates: [], documentTitles: new Map(titles) });

// Standard density: W 248, H 128, GX 56, GY 14; a row is 142 high and a column 304 wide.
describe('filingSteps', () => {
  it('places new groups in a column right of every node, one below the other', () => {
    // The right edge is that of the frame member at 800 (300 + 500) plus one card width: 1048, then 2 × GX.
    const cards = [
      excerpt('m1', 'book', 21),
      excerpt('m2', 'book', 22),
      excerpt('m3', 'book', 23),
      excerpt('e1', 'book', 41),
      makeCard({ id: 'far' }),
    ];
    const nodes = [cardNode('far', 0, 0), frameNode('f', 300, -50, 400, 300), cardNode('inner', 500, 10, 'f')];
    const steps = filingSteps(planOf(cards), { allCards: cards, nodes, density: 'standard' });
    expect(steps).toEqual([
      {
        kind: 'create',
        title: 'Method',
        x: 1160,
        y: -50,
        members: [
          { id: 'm1', parentCardId: null, sortOrder: 1, x: 18, y: 48, attachToGroup: true },
          { id: 'm2', parentCardId: null, sortOrder: 2, x: 322, y: 48, attachToGroup: true },
          { id: 'm3', parentCardId: null, sortOrder: 3, x: 626, y: 48, attachToGroup: true },
        ],
        previous: ['m1', 'm2', 'm3'].map((id) => ({ id, parentCardId: null, sortOrder: 0, x: null, y: null })),
      },
      {
        kind: 'create',
        title: 'Ending',
        x: 1160,
        y: -50 + 66 + 142 + 28,
        members: [{ id: 'e1', parentCardId: null, sortOrder: 1, x: 18, y: 48, attachToGroup: true }],
        previous: [{ id: 'e1', parentCardId: null, sortOrder: 0, x: null, y: null }],
      },
    ]);
  });

  const destination = (collapsed: boolean) => [
    group('g', 'Method', { collapsed, posX: 0, posY: 0 }),
    excerpt('in1', 'book', 20, { parentCardId: 'g', sortOrder: 3, posX: 18, posY: 30 }),
    excerpt('in2', 'book', 21, { parentCardId: 'g', sortOrder: 7, posX: 18, posY: 400 }),
    excerpt('new1', 'book', 25, { posX: 900, posY: 900 }),
    excerpt('new2', 'book', 26),
  ];
  it.each([
    {
      name: 'below the lowest member node of the open group',
      collapsed: false,
      nodes: [frameNode('g', 0, 0, 300, 560), cardNode('in1', 18, 30, 'g'), cardNode('in2', 18, 200, 'g')],
      top: 342,
    },
    {
      name: 'below the members of a collapsed group, which have no nodes',
      collapsed: true,
      nodes: [cardNode('g', 0, 0)],
      top: 542,
    },
  ])('files into an existing group $name, continuing its sort orders', ({ collapsed, nodes, top }) => {
    const cards = destination(collapsed);
    const [step] = filingSteps(planOf(cards), { allCards: cards, nodes, density: 'standard' });
    expect(step).toEqual({
      kind: 'reuse',
      groupId: 'g',
      placements: [
        { id: 'new1', parentCardId: 'g', sortOrder: 8, x: 18, y: top },
        { id: 'new2', parentCardId: 'g', sortOrder: 9, x: 322, y: top },
      ],
      previous: [
        { id: 'new1', parentCardId: null, sortOrder: 0, x: 900, y: 900 },
        { id: 'new2', parentCardId: null, sortOrder: 0, x: null, y: null },
      ],
    });
  });

  it('merges a duplicate into the fullest group and files after what the merge brought', () => {
    const cards = [
      group('keep', 'Opening', { createdAt: 1 }),
      excerpt('k1', 'book', 2, { parentCardId: 'keep', sortOrder: 4 }),
      excerpt('k2', 'book', 3, { parentCardId: 'keep', sortOrder: 5 }),
      excerpt('k3', 'book', 4, { parentCardId: 'keep', sortOrder: 6 }),
      group('dup', 'Deep Work — Opening', { createdAt: 2 }),
      excerpt('r1', 'book', 5, { parentCardId: 'dup', sortOrder: 1, posX: 18, posY: 30 }),
      excerpt('r2', 'book', 6, { parentCardId: 'dup', sortOrder: 2 }),
      makeCard({ id: 'r2a', parentCardId: 'r2', sortOrder: 1, posX: 5, posY: 6 }),
      excerpt('loose', 'book', 9),
    ];
    const nodes = [frameNode('keep', 0, 0, 300, 300), cardNode('k1', 18, 30, 'keep')];
    const steps = filingSteps(planOf(cards), { allCards: cards, nodes, density: 'standard' });
    // k2 and k3 have no node here: they are placed as the open frame would draw them, below k1.
    const top = 30 + 2 * 142 + 142;
    expect(steps).toEqual([
      {
        kind: 'merge',
        groupId: 'dup',
        placements: [
          { id: 'r1', parentCardId: 'keep', sortOrder: 7, x: 18, y: top },
          { id: 'r2', parentCardId: 'keep', sortOrder: 8, x: 322, y: top },
          { id: 'r2a', parentCardId: 'r2', sortOrder: 1, x: null, y: null },
        ],
        previous: [
          { id: 'r1', parentCardId: 'dup', sortOrder: 1, x: 18, y: 30 },
          { id: 'r2', parentCardId: 'dup', sortOrder: 2, x: null, y: null },
          { id: 'r2a', parentCardId: 'r2', sortOrder: 1, x: 5, y: 6 },
        ],
      },
      {
        kind: 'reuse',
        groupId: 'keep',
        placements: [{ id: 'loose', parentCardId: 'keep', sortOrder: 9, x: 18, y: top + 142 }],
        previous: [{ id: 'loose', parentCardId: null, sortOrder: 0, x: null, y: null }],
      },
    ]);
  });
});

/** The cards store as far as filing uses it: each command checks everything before it writes anything. */
class FakeStore implements FilingCommands {
  cards: Map<string, Card & { deleted: boolean }>;
  sent: string[] = [];
  refuse: (command: string, count: number) => string | null = () => null;
  private created = 0;

  constructor(cards: Card[]) {
    this.cards = new Map(cards.map((c) => [c.id, { ...c, deleted: false }]));
  }

  private check(command: string) {
    this.sent.push(command);
    const refusal = this.refuse(command, this.sent.filter((c) => c === command).length);
    if (refusal !== null) throw new Error(refusal);
  }

  private live(id: string) {
    const card = this.cards.get(id);
    if (!card || card.deleted) throw new Error(`card ${id}`);
    return card;
  }

  private place(members: CardPlacementInput[], parentOf: (m: CardPlacementInput) => string | null = (m) => m.parentCardId ?? null) {
    for (const m of members) {
      this.live(m.id);
      const parent = parentOf(m);
      if (parent !== null) this.live(parent);
    }
    for (const m of members) {
      const card = this.live(m.id);
      const both = m.x != null && m.y != null;
      Object.assign(card, { parentCardId: parentOf(m), sortOrder: m.sortOrder, posX: both ? m.x : null, posY: both ? m.y : null });
    }
  }

  async setCardPlacements(members: CardPlacementInput[]) {
    this.check('set_card_placements');
    this.place(members);
    return null;
  }

  async createCardGroup({ title, x, y, members }: NewCardGroup) {
    this.check('create_card_group');
    const folded = title.replace(/\s+/g, ' ').trim();
    if (Array.from(folded).length > 160) throw new Error('card display title must be at most 160 characters');
    const id = `group-${++this.created}`;
    const card = { ...group(id, folded, { posX: x, posY: y }), deleted: false };
    this.cards.set(id, card);
    this.place(members, (m) => (m.attachToGroup ? id : (m.parentCardId ?? null)));
    return card;
  }

  async setCardGroupActive({ id, active, members }: CardGroupSwitch) {
    this.check('set_card_group_active');
    const g = this.cards.get(id);
    if (!g || g.deleted !== active) throw new Error(`group ${id} is already ${active ? 'active' : 'deleted'}`);
    g.deleted = !active;
    if (!active) for (const c of this.cards.values()) if (!c.deleted && c.parentCardId === id) c.parentCardId = g.parentCardId;
    this.place(members);
    return null;
  }

  /** Live cards as id → parent, order and position; group ids made by the store are named by title. */
  snapshot() {
    const name = (id: string | null) => (id?.startsWith('group-') ? `[${this.cards.get(id)!.displayTitle}]` : id);
    const out: Record<string, string> = {};
    for (const c of this.cards.values()) {
      if (!c.deleted) out[name(c.id)!] = `${name(c.parentCardId)} #${c.sortOrder} @${c.posX},${c.posY}`;
    }
    return out;
  }
}

describe('applying a filing', () => {
  const fixture = () => [
    group('keep', 'Deep Work — Opening', { createdAt: 1, posX: 0, posY: 0 }),
    excerpt('k1', 'book', 2, { parentCardId: 'keep', sortOrder: 1, posX: 18, posY: 30 }),
    excerpt('k2', 'book', 3, { parentCardId: 'keep', sortOrder: 2 }),
    group('dup', 'Opening', { createdAt: 2, posX: 600, posY: 0 }),
    excerpt('d1', 'book', 4, { parentCardId: 'dup', sortOrder: 1, posX: 18, posY: 30 }),
    makeCard({ id: 'd1a', parentCardId: 'd1', sortOrder: 1, posX: 40, posY: 50 }),
    excerpt('open', 'book', 5, { sortOrder: 3, posX: 1000, posY: 20 }),
    excerpt('m1', 'book', 21, { sortOrder: 4 }),
    excerpt('m2', 'book', 22, { sortOrder: 5, posX: -40, posY: 700 }),
    excerpt('p1', 'other', 3, { sortOrder: 6 }),
  ];
  const steps = (cards: Card[]) =>
    filingSteps(planOf(cards, [['book', 'Deep Work'], ['other', 'Other Book']]), { allCards: cards, nodes: [], density: 'standard' });

  it('one entry undoes every step and redoes them with the same placements', async () => {
    const cards = fixture();
    const store = new FakeStore(cards);
    const before = store.snapshot();
    const run = await runFiling(steps(cards), store);
    expect(run.error).toBeNull();
    expect(store.sent).toEqual(['set_card_group_active', 'set_card_placements', 'create_card_group', 'create_card_group']);
    const after = store.snapshot();
    expect(after).toMatchObject({
      d1: 'keep #3 @18,172',
      d1a: 'd1 #1 @null,null',
      open: 'keep #4 @18,314',
      m1: '[Deep Work — Method] #1 @18,48',
      m2: '[Deep Work — Method] #2 @322,48',
      p1: '[Other Book — Prologue] #1 @18,48',
    });
    expect(after.dup).toBeUndefined();
    expect(filingCounts(run.applied)).toEqual({ filed: 4, reuses: 1, created: 2, merged: 1 });

    const entry = filingHistoryEntry(run.applied, store);
    expect(entry.label).toBe('File 4 cards by chapter');
    await entry.revert();
    expect(store.snapshot()).toEqual(before);
    await entry.apply();
    expect(store.snapshot()).toEqual(after);
    await entry.revert();
    expect(store.snapshot()).toEqual(before);
  });

  it('a failure part-way leaves an entry for exactly the steps that were answered', async () => {
    const cards = fixture();
    const store = new FakeStore(cards);
    const before = store.snapshot();
    store.refuse = (command, count) => (command === 'create_card_group' && count === 2 ? 'database error: disk I/O error' : null);
    const run = await runFiling(steps(cards), store);
    expect(String(run.error)).toBe('Error: database error: disk I/O error');
    expect(run.applied.map((s) => s.kind)).toEqual(['merge', 'reuse', 'create']);
    const halfway = store.snapshot();
    expect(halfway.p1).toBe('null #6 @null,null');

    const entry = filingHistoryEntry(run.applied, store);
    expect(entry.label).toBe('File 3 cards by chapter');
    store.refuse = () => null;
    await entry.revert();
    expect(store.snapshot()).toEqual(before);
    await entry.apply();
    expect(store.snapshot()).toEqual(halfway);
  });

  it('a long book title no longer stops the filing at its group', async () => {
    const longTitle = `Proceedings of the ${Array.from({ length: 16 }, (_, i) => `Symposium${i}`).join(' ')} on Attention`;
    const cards = [excerpt('m1', 'book', 21), excerpt('o1', 'book', 41), excerpt('p1', 'other', 2)];
    const plan = planOf(cards, [['book', 'Short'], ['other', longTitle]]);
    const store = new FakeStore(cards);
    // The title as first composed is over the limit, which the store refuses.
    await expect(store.createCardGroup({ title: `${longTitle} — Prologue`, x: 0, y: 0, members: [] })).rejects.toThrow(
      'card display title must be at most 160 characters',
    );
    store.sent = [];
    const run = await runFiling(filingSteps(plan, { allCards: cards, nodes: [], density: 'standard' }), store);
    expect(run.error).toBeNull();
    expect(store.sent).toEqual(['create_card_group', 'create_card_group', 'create_card_group']);
    expect(store.snapshot().p1).toMatch(/^\[Proceedings of the .*… — Prologue\] #1/);
  });

  it.each([
    { name: 'cards filed', applied: [{ kind: 'reuse', groupId: 'g', placements: [{ id: 'a', sortOrder: 1 }], previous: [] }], want: 'File 1 cards by chapter' },
    { name: 'only merges', applied: [{ kind: 'merge', groupId: 'g', placements: [], previous: [] }], want: 'Merge 1 duplicate chapter groups' },
  ] as { name: string; applied: AppliedStep[]; want: string }[])('labels $name', ({ applied, want }) => {
    expect(filingLabel(filingCounts(applied))).toBe(want);
  });
});
