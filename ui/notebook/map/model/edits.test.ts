import { describe, expect, it } from 'vitest';
import { makeCard } from '../../../testSupport/cards';
import type { Card } from '../../../shell/bridge/types';
import {
  activeMembers,
  breadcrumb,
  descendantsBreadthFirst,
  dropHint,
  linkDropTarget,
  dropKind,
  dropTarget,
  type DropBox,
  frameGroupOf,
  indentParent,
  linkLabelEdit,
  nextOrder,
  outdentParent,
  planGroup,
  releasedPlacements,
  membersAfterCornerMove,
  descendantPairsAfterMove,
  pairAfterMove,
  canvasPlace,
  shortName,
  siblingMoveOrder,
  titleCommitStart,
  viewSnapshot,
  wouldCycle,
} from './edits';

// r ─ a ─ a1
//   └ b        g (group) ─ m1 ─ m2      loose
const tree = (): Card[] => [
  makeCard({ id: 'r', sortOrder: 1, displayTitle: 'Root' }),
  makeCard({ id: 'a', parentCardId: 'r', sortOrder: 2 }),
  makeCard({ id: 'a1', parentCardId: 'a', sortOrder: 1 }),
  makeCard({ id: 'b', parentCardId: 'r', sortOrder: 5 }),
  makeCard({ id: 'g', sortOrder: 3, isGroup: true, posX: 400, posY: 100, displayTitle: 'Frame' }),
  makeCard({ id: 'm1', parentCardId: 'g', sortOrder: 1, posX: 20, posY: 40 }),
  makeCard({ id: 'm2', parentCardId: 'm1', sortOrder: 1 }),
  makeCard({ id: 'loose', sortOrder: 7 }),
];
const find = (cards: Card[], id: string) => cards.find((c) => c.id === id)!;

describe('next order and cycles over the full card list', () => {
  it.each([
    ['roots', null, 8],
    ['under r', 'r', 6],
    ['under a leaf', 'a1', 1],
  ])('next order %s', (_name, parent, expected) => {
    expect(nextOrder(tree(), parent)).toBe(expected);
  });

  it('counts children a tag filter would hide', () => {
    // The filtered list holds only r; the full list also has b at order 5 under it.
    const full = tree();
    expect(nextOrder(full.filter((c) => c.id === 'r'), 'r')).toBe(1);
    expect(nextOrder(full, 'r')).toBe(6);
  });

  it.each([
    ['onto itself', 'a', 'a', true],
    ['onto its child', 'a', 'a1', true],
    ['a root onto a grandchild', 'r', 'a1', true],
    ['onto a sibling', 'a', 'b', false],
    ['to the roots', 'a', null, false],
    ['child onto its ancestor', 'a1', 'r', false],
  ])('a move %s: cycle %s', (_name, card, parent, expected) => {
    expect(wouldCycle(tree(), card, parent as string | null)).toBe(expected);
  });

  it('stops in a stored parent cycle', () => {
    const cycle = [makeCard({ id: 'x', parentCardId: 'y' }), makeCard({ id: 'y', parentCardId: 'x' }), makeCard({ id: 'z' })];
    expect(wouldCycle(cycle, 'z', 'x')).toBe(false);
    expect(wouldCycle(cycle, 'x', 'y')).toBe(true);
    expect(descendantsBreadthFirst(cycle, 'x').map((c) => c.id)).toEqual(['y']);
    expect(breadcrumb(cycle, 'x').map((c) => c.id)).toEqual(['y', 'x']);
  });
});

describe('sibling moves, indent and outdent', () => {
  const siblings = [
    makeCard({ id: 's1', parentCardId: 'p', sortOrder: 1 }),
    makeCard({ id: 's2', parentCardId: 'p', sortOrder: 2 }),
    makeCard({ id: 's3', parentCardId: 'p', sortOrder: 4 }),
    makeCard({ id: 'p' }),
  ];
  it.each([
    ['first up', 's1', 'up', null],
    ['second up to the front', 's2', 'up', 0],
    ['last up', 's3', 'up', 1.5],
    ['first down', 's1', 'down', 3],
    ['second down to the end', 's2', 'down', 5],
    ['last down', 's3', 'down', null],
  ] as const)('%s', (_name, id, direction, expected) => {
    expect(siblingMoveOrder(siblings, find(siblings, id), direction)).toBe(expected);
  });

  it('indents under the sibling before and not the first sibling', () => {
    expect(indentParent(siblings, find(siblings, 's2'))?.id).toBe('s1');
    expect(indentParent(siblings, find(siblings, 's1'))).toBeNull();
  });

  it('outdents to the grandparent, the roots from the top, nothing for a root', () => {
    const cards = tree();
    expect(outdentParent(cards, find(cards, 'a1'))).toBe('r');
    expect(outdentParent(cards, find(cards, 'a'))).toBeNull();
    expect(outdentParent(cards, find(cards, 'r'))).toBeUndefined();
  });
});

describe('grouping the selection', () => {
  it('puts the corner beside the cards and attaches only top members', () => {
    const cards = tree();
    const plan = planGroup([
      { card: find(cards, 'a'), at: { x: 300, y: 200 } },
      { card: find(cards, 'a1'), at: { x: 600, y: 150 } },
      { card: find(cards, 'loose'), at: { x: 100, y: 500 } },
    ]);
    expect(plan.corner).toEqual({ x: 82, y: 102 });
    expect(plan.members).toEqual([
      { id: 'a', parentCardId: 'r', sortOrder: 1, x: 218, y: 98, attachToGroup: true },
      { id: 'a1', parentCardId: 'a', sortOrder: 1, x: 518, y: 48, attachToGroup: false },
      { id: 'loose', parentCardId: null, sortOrder: 3, x: 18, y: 398, attachToGroup: true },
    ]);
    expect(plan.previous[0]).toEqual({ id: 'a', parentCardId: 'r', sortOrder: 2, x: null, y: null });
    expect(activeMembers(plan, 'G').map((m) => [m.id, m.parentCardId, 'attachToGroup' in m])).toEqual([
      ['a', 'G', false],
      ['a1', 'a', false],
      ['loose', 'G', false],
    ]);
  });
});

describe('released placements of a deleted group', () => {
  it('keeps drawn places, makes stored frame-relative pairs absolute and leaves missing pairs to the layout', () => {
    const cards = tree();
    const { released, previous } = releasedPlacements({
      group: find(cards, 'g'),
      cards,
      nodeAt: () => null,
      frameAt: null,
      storedOrigin: { x: 400, y: 100 },
    });
    expect(released).toEqual([
      { id: 'm1', parentCardId: null, sortOrder: 1, x: 420, y: 140 },
      { id: 'm2', parentCardId: 'm1', sortOrder: 1, x: null, y: null },
    ]);
    expect(previous.map((p) => [p.id, p.parentCardId, p.x, p.y])).toEqual([
      ['m1', 'g', 20, 40],
      ['m2', 'm1', null, null],
    ]);
  });

  it('uses the node places when the frame is drawn', () => {
    const cards = tree();
    const { released } = releasedPlacements({
      group: find(cards, 'g'),
      cards,
      nodeAt: (id) => (id === 'm2' ? { x: 700, y: 300 } : null),
      frameAt: { x: 400, y: 100 },
      storedOrigin: { x: 400, y: 100 },
    });
    expect(released[1]).toEqual({ id: 'm2', parentCardId: 'm1', sortOrder: 1, x: 700, y: 300 });
  });
});

describe('descendants moving between coordinate frames', () => {
  // Frame F at (400, 100) holding top (10, 10) > d1 (30, 50) > d2 (layout), and top > inner (200, 40),
  // a group drawn as a card inside F, > im (5, 60): every pair inside F is relative to F. Frame H at
  // (1000, 0) with one member h1; a plain card P at (0, 600).
  const framed = (): Card[] => [
    makeCard({ id: 'F', isGroup: true, posX: 400, posY: 100 }),
    makeCard({ id: 'top', parentCardId: 'F', posX: 10, posY: 10 }),
    makeCard({ id: 'd1', parentCardId: 'top', posX: 30, posY: 50 }),
    makeCard({ id: 'd2', parentCardId: 'd1' }),
    makeCard({ id: 'inner', parentCardId: 'top', isGroup: true, posX: 200, posY: 40 }),
    makeCard({ id: 'im', parentCardId: 'inner', posX: 5, posY: 60 }),
    makeCard({ id: 'H', isGroup: true, posX: 1000, posY: 0 }),
    makeCard({ id: 'h1', parentCardId: 'H', posX: 18, posY: 30 }),
    makeCard({ id: 'P', posX: 0, posY: 600 }),
  ];
  // No nodes drawn: places come from the stored pairs through their frames.
  const nothingDrawn = () => null;

  it('finds a card on the canvas from its node, else through its frame, else not at all', () => {
    const cards = framed();
    expect(canvasPlace(cards, 'd1', nothingDrawn)).toEqual({ x: 430, y: 150 });
    expect(canvasPlace(cards, 'd1', (id) => (id === 'd1' ? { x: 7, y: 8 } : null))).toEqual({ x: 7, y: 8 });
    expect(canvasPlace(cards, 'd2', nothingDrawn)).toBeNull();
  });

  it.each([
    {
      name: 'out of its frame to the top level: pairs become canvas places, a nested group becomes a frame',
      parentId: null,
      // im, at (405, 160), is stored against inner, now a frame of its own; d2 has no pair to convert.
      want: [
        { id: 'd1', from: { x: 30, y: 50 }, to: { x: 430, y: 150 } },
        { id: 'inner', from: { x: 200, y: 40 }, to: { x: 600, y: 140 } },
        { id: 'im', from: { x: 5, y: 60 }, to: { x: -195, y: 20 } },
      ],
    },
    {
      name: 'into another frame: pairs against that frame, the nested group\'s member included',
      parentId: 'h1',
      want: [
        { id: 'd1', from: { x: 30, y: 50 }, to: { x: -570, y: 150 } },
        { id: 'inner', from: { x: 200, y: 40 }, to: { x: -400, y: 140 } },
        { id: 'im', from: { x: 5, y: 60 }, to: { x: -595, y: 160 } },
      ],
    },
    { name: 'inside its own frame: nothing changes', parentId: 'F', want: [] },
  ])('moving a subtree $name', ({ parentId, want }) => {
    const cards = framed();
    expect(descendantPairsAfterMove({ cards, cardId: 'top', parentId, nodeAt: nothingDrawn })).toEqual(want);
  });

  it('a card under a plain card at the top level keeps its canvas place as its pair', () => {
    const cards = framed();
    expect(pairAfterMove({ cards, cardId: 'top', parentId: 'P', nodeAt: nothingDrawn }, 'top')).toEqual({ x: 410, y: 110 });
  });

  it.each([
    { name: 'left edge: the corner moves left and up', to: { x: 340, y: 180 }, want: [{ id: 'm1', x: 78, y: 68 }, { id: 'm2', x: 348, y: 218 }] },
    { name: 'top edge: fractions rounded', to: { x: 400, y: 150.4 }, want: [{ id: 'm1', x: 18, y: 98 }, { id: 'm2', x: 288, y: 248 }] },
    { name: 'right or bottom edge: the corner stays', to: { x: 400, y: 200 }, want: [] },
  ])('a frame resized from its $name keeps its members in place', ({ to, want }) => {
    const members = [
      { id: 'm1', position: { x: 18, y: 48 } },
      { id: 'm2', position: { x: 288, y: 198 } },
    ];
    expect(membersAfterCornerMove(members, { x: 400, y: 200 }, to)).toEqual(want);
  });

  it('finds the outermost expanded group a card lies in', () => {
    const cards = [
      makeCard({ id: 'outer', isGroup: true }),
      makeCard({ id: 'inner', parentCardId: 'outer', isGroup: true }),
      makeCard({ id: 'c', parentCardId: 'inner' }),
      makeCard({ id: 'shut', isGroup: true, collapsed: true }),
      makeCard({ id: 'k', parentCardId: 'shut' }),
    ];
    expect(frameGroupOf(cards, 'c')).toBe('outer');
    expect(frameGroupOf(cards, 'k')).toBeNull();
  });
});

describe('drop target and hint', () => {
  const boxes: DropBox[] = [
    { id: 'frame', x: 0, y: 0, width: 600, height: 400 },
    { id: 'member', x: 20, y: 40, width: 248, height: 128, parentId: 'frame' },
    { id: 'plain', x: 700, y: 0, width: 248, height: 128 },
    { id: 'dragged', x: 700, y: 300, width: 248, height: 128 },
    { id: 'child', x: 1000, y: 300, width: 248, height: 128 },
  ];
  it.each([
    ['over a frame member, dragged from top level: the frame', { x: 50, y: 60 }, 'dragged', [], 'frame'],
    ['over a plain card', { x: 710, y: 10 }, 'dragged', [], 'plain'],
    ['over itself', { x: 710, y: 310 }, 'dragged', [], null],
    ['over its own descendant', { x: 1010, y: 310 }, 'dragged', ['child'], null],
    ['over empty canvas', { x: 5000, y: 5000 }, 'dragged', [], null],
    ['a member over another member area: smallest box', { x: 50, y: 60 }, 'plain2', [], 'member'],
  ])('%s', (_name, pointer, dragged, excluded, expected) => {
    const all = dragged === 'plain2' ? [...boxes, { id: 'plain2', x: 100, y: 200, width: 50, height: 50, parentId: 'frame' }] : boxes;
    expect(dropTarget(pointer, all, dragged, new Set(excluded))).toBe(expected);
  });

  const cards = tree();
  const ctx = (dragged: string, frameId: string | null, targetId: string | null, extra = {}) => ({
    cards,
    draggedCount: 1,
    dragged: find(cards, dragged),
    draggedIsFrame: false,
    frameId,
    targetId,
    targetIsFrame: targetId === 'g',
    ...extra,
  });
  it.each([
    ['several nodes', ctx('a', null, 'b', { draggedCount: 3 }), 'Move 3 cards', false],
    ['a frame', ctx('g', null, null, { draggedIsFrame: true }), 'Move group', false],
    ['a member onto nothing', ctx('m1', 'g', null), 'Move out of group', false],
    ['a member onto its frame', ctx('m1', 'g', 'g'), 'Reposition inside group', false],
    ['a member onto a card', ctx('m1', 'g', 'b'), 'Make child of “Untitled card”', true],
    ['a top-level card onto nothing', ctx('a1', null, null), 'Pin card here', false],
    ['a top-level card onto an ancestor', ctx('a1', null, 'r'), 'Reposition card', false],
    ['a top-level card onto a frame', ctx('a1', null, 'g'), 'Move into “Frame”', true],
    ['a top-level card onto a card', ctx('b', null, 'loose'), 'Make child of “Untitled card”', true],
  ])('%s', (_name, context, label, highlight) => {
    expect(dropHint(dropKind(context), cards)).toEqual({ label, highlight });
  });

  it.each([
    ['onto a card', { kind: 'child', targetId: 'b' }, 'b'],
    ['into a group', { kind: 'into', targetId: 'g' }, 'g'],
    ['onto its own parent', { kind: 'reposition' }, null],
    ['onto empty canvas', { kind: 'pin' }, null],
    ['several cards', { kind: 'many', count: 2 }, null],
  ] as const)('with Alt held, a drop %s links to %s', (_name, kind, linked) => {
    expect(linkDropTarget(kind, true)).toBe(linked);
    expect(linkDropTarget(kind, false)).toBeNull();
    const hint = dropHint(kind, cards, true);
    if (linked !== null) expect(hint).toEqual({ label: 'Add link', highlight: true });
    else expect(hint).toEqual(dropHint(kind, cards));
  });

  it('cuts a long target title to 42 characters', () => {
    const long = [...cards, makeCard({ id: 'long', displayTitle: 'x'.repeat(60) })];
    expect(dropHint({ kind: 'child', targetId: 'long' }, long).label).toBe(`Make child of “${'x'.repeat(42)}”`);
  });

  it('cuts by characters, never inside a character beyond the basic plane', () => {
    const wide = [...cards, makeCard({ id: 'wide', displayTitle: '𝑥'.repeat(60) })];
    expect(dropHint({ kind: 'child', targetId: 'wide' }, wide).label).toBe(`Make child of “${'𝑥'.repeat(42)}”`);
  });
});

describe('title commits', () => {
  const blank = makeCard({ id: 'n' });
  it.each([
    ['a fresh untouched card on Escape is dropped', blank, '', 'none', true, 'discard'],
    ['a recorded blank card on Escape is kept', blank, '  ', 'none', false, 'end'],
    ['a recorded blank card with Enter still builds', blank, '', 'sibling', false, 'save'],
    ['a typed title is saved', blank, 'Title', 'none', true, 'save'],
    ['a card with an excerpt is never dropped', makeCard({ id: 'e', excerptText: 'text' }), '', 'none', true, 'save'],
  ] as const)('%s', (_name, card, text, mode, fresh, expected) => {
    expect(titleCommitStart(card, text, mode, fresh)).toBe(expected);
  });
});

describe('the keyboard hint names', () => {
  it.each([
    { card: { displayTitle: '  Chapter one ', excerptText: 'text' }, want: 'Chapter one' },
    { card: { excerptText: '  Entropy never falls. ' }, want: 'Entropy never falls.' },
    { card: { noteMd: '**Why** it holds', excerptText: 'text' }, want: 'Why it holds' },
    { card: { isGroup: true, noteMd: 'a note' }, want: 'Group' },
    { card: {}, want: 'Untitled card' },
  ])('$want', ({ card, want }) => {
    expect(shortName(makeCard({ id: 'k', ...card }))).toBe(want);
  });
});

describe('link labels and saved views', () => {
  it.each([
    [null, '  supports   strongly ', 'Add link label', 'supports strongly'],
    ['supports', '   ', 'Clear link label', null],
    ['supports', 'contrasts', 'Edit link label', 'contrasts'],
  ])('from %s with %j', (previous, text, label, next) => {
    expect(linkLabelEdit(previous, text)).toEqual({ label, next });
  });

  it('changes nothing for the same label', () => {
    expect(linkLabelEdit('supports', ' supports ')).toBeNull();
    expect(linkLabelEdit(null, '')).toBeNull();
  });

  it.each([
    [0.05, 0.2],
    [3, 2],
    [1.3, 1.3],
  ])('a view saved at zoom %s stores %s', (zoom, stored) => {
    expect(viewSnapshot('Exam', 'f', { x: 5, y: -4, zoom }, 'study', true)).toEqual({
      name: 'Exam',
      focusedCardId: 'f',
      viewportX: 5,
      viewportY: -4,
      viewportZoom: stored,
      density: 'study',
      outlineOpen: true,
    });
  });
});
