import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { toast } from '../../../kit/components/Notices';
import type { Card } from '../../../shell/bridge/types';
import { makeCard } from '../../../testSupport/cards';
import type { GeometryNode } from '../model/geometry';
import type { HistoryEntry } from '../model/history';
import { editContext, fakeCommands, type FakeCommands } from './editsHarness';
import { type EditContext, useMapEdits } from './useMapEdits';

function setup(cards: readonly Card[], fields: Partial<EditContext> = {}) {
  const cmd = fakeCommands();
  const context = { current: editContext(cmd, cards, fields) };
  const hook = renderHook(() => useMapEdits(() => context.current));
  return { cmd, context, edits: () => hook.result.current };
}

const positionsSent = (cmd: FakeCommands) => cmd.setCardPosition.mock.calls.map(([p]) => p);

afterEach(() => vi.restoreAllMocks());

describe('useMapEdits: align', () => {
  // A frame at x = 500 with a member 20 px inside it, and a loose card at x = 900 not yet measured.
  const cards = [
    makeCard({ id: 'frame', isGroup: true, posX: 500, posY: 100 }),
    makeCard({ id: 'member', parentCardId: 'frame', posX: 20, posY: 40 }),
    makeCard({ id: 'loose', posX: 900, posY: 0 }),
    makeCard({ id: 'wide', posX: 0, posY: 300 }),
  ];
  const nodes: GeometryNode[] = [
    { id: 'frame', type: 'frame', position: { x: 500, y: 100 }, measured: { width: 400, height: 300 } },
    { id: 'member', type: 'card', parentId: 'frame', position: { x: 20, y: 40 }, measured: { width: 248, height: 128 } },
    { id: 'loose', type: 'card', position: { x: 900, y: 0 } },
    { id: 'wide', type: 'card', position: { x: 0, y: 300 }, measured: { width: 300, height: 100 } },
  ];

  it.each([
    {
      name: 'a frame with its members aligns with the top level, its members among themselves',
      ids: ['frame', 'member', 'loose'],
      mode: 'left' as const,
      want: [{ id: 'loose', x: 500, y: 0 }],
    },
    {
      name: "a node without a size counts as the density's card size",
      ids: ['loose', 'wide'],
      mode: 'right' as const,
      // Right edge max(900 + 248, 0 + 300) = 1148.
      want: [{ id: 'wide', x: 848, y: 300 }],
    },
  ])('$name', async ({ ids, mode, want }) => {
    const { cmd, edits } = setup(cards, { nodes });
    await act(() => edits().alignNodes(ids, mode));
    expect(positionsSent(cmd)).toEqual(want);
  });

  it('cards already in line give an information notice and no history entry', async () => {
    const info = vi.spyOn(toast, 'info');
    const execute = vi.fn(async () => true);
    const { cmd, edits } = setup(cards, { nodes, execute });
    await act(() => edits().alignNodes(['frame', 'member'], 'left'));
    expect(info).toHaveBeenCalledWith('Those cards are already aligned');
    expect(execute).not.toHaveBeenCalled();
    expect(cmd.setCardPosition).not.toHaveBeenCalled();
  });
});

describe('useMapEdits: editing titles', () => {
  const parent = makeCard({ id: 'parent', collapsed: true });
  const hidden = makeCard({ id: 'hidden', parentCardId: 'parent' });
  const nodes: GeometryNode[] = [{ id: 'parent', type: 'card', position: { x: 0, y: 0 } }];

  it.each([
    { card: parent, edits: true },
    { card: hidden, edits: false },
  ])('F2 on $card.id edits only a drawn card ($edits)', ({ card, edits: want }) => {
    const setEditing = vi.fn();
    const { edits } = setup([parent, hidden], { nodes, setEditing });
    edits().editTitle(card);
    expect(setEditing.mock.calls).toEqual(want ? [[card.id]] : []);
  });

  it.each([
    { name: 'under a card not drawn', parent: 'hidden', focusId: null },
    { name: 'at the roots, outside the focus scope', parent: null, focusId: 'parent' },
  ])('no card is made $name (it would have no title field and stay blank)', async ({ parent: at, focusId }) => {
    const setEditing = vi.fn();
    const { cmd, edits } = setup([parent, hidden], { nodes, setEditing, focusId });
    await act(() => edits().createCardAt(at));
    expect(cmd.createExcerpt).not.toHaveBeenCalled();
    expect(setEditing).not.toHaveBeenCalled();
  });

  it('a new card is edited and brought into view', async () => {
    const reveal = vi.fn();
    const setEditing = vi.fn();
    const { edits } = setup([parent, hidden], { nodes, setEditing, reveal });
    await act(() => edits().createCardAt(null));
    expect(setEditing).toHaveBeenCalledExactlyOnceWith('new1');
    expect(reveal).toHaveBeenCalledExactlyOnceWith('new1');
    // A card made in the new-card dialog is brought into view too.
    await act(() => edits().createTitledCard('From the dialog'));
    expect(reveal).toHaveBeenLastCalledWith('new2');
  });

  it('a child made on a collapsed card opens its parent, so the new card is drawn and edited', async () => {
    const setEditing = vi.fn();
    const { cmd, edits } = setup([parent, hidden], { nodes, setEditing });
    await act(() => edits().createCardAt('parent'));
    expect(cmd.setCardCollapsed).toHaveBeenCalledWith({ id: 'parent', collapsed: false });
    expect(cmd.setCardCollapsed.mock.invocationCallOrder[0]!).toBeLessThan(cmd.createExcerpt.mock.invocationCallOrder[0]!);
    expect(setEditing).toHaveBeenCalledWith('new1');
  });
});

describe('useMapEdits: connections', () => {
  const cards = [makeCard({ id: 'a' }), makeCard({ id: 'b' })];
  const nodes: GeometryNode[] = cards.map((c) => ({ id: c.id, type: 'card', position: { x: 0, y: 0 } }));
  const source = { type: 'source' as const };
  const target = { type: 'target' as const };
  const a = { id: 'a' };
  const b = { id: 'b' };

  it.each([
    { name: 'from a source handle', end: { isValid: true, fromNode: a, toNode: b, fromHandle: source }, parent: 'a', child: 'b' },
    { name: 'from a target handle', end: { isValid: true, fromNode: a, toNode: b, fromHandle: target }, parent: 'b', child: 'a' },
  ])('a connection $name runs from the source end to the target end', async ({ end, parent, child }) => {
    const { cmd, edits } = setup(cards);
    await act(() => edits().finishConnection(end, false));
    expect(cmd.reparentCard).toHaveBeenCalledExactlyOnceWith(expect.objectContaining({ id: child, parentCardId: parent }));
    await act(() => edits().finishConnection(end, true));
    expect(cmd.addLink).toHaveBeenCalledExactlyOnceWith({ fromCardId: parent, toCardId: child, label: null });
  });

  it.each([
    { name: 'near a handle that is not valid', toNode: b },
    { name: 'on no handle', toNode: null },
  ])('a drag from a source handle ending $name makes a child', async ({ toNode }) => {
    const { cmd, edits } = setup(cards, { nodes });
    await act(() => edits().finishConnection({ isValid: false, fromNode: a, toNode, fromHandle: source }, false));
    expect(cmd.createExcerpt).toHaveBeenCalledTimes(1);
    expect(cmd.reparentCard).toHaveBeenCalledExactlyOnceWith(expect.objectContaining({ id: 'new1', parentCardId: 'a' }));
  });

  it('with Alt, a drag from the plus handle dropped on another card, not on its handle, links the two', async () => {
    const { cmd, edits } = setup(cards, { nodes });
    await act(() => edits().finishConnection({ isValid: false, fromNode: a, toNode: null, fromHandle: source }, true, 'b'));
    expect(cmd.addLink).toHaveBeenCalledExactlyOnceWith({ fromCardId: 'a', toCardId: 'b', label: null });
    expect(cmd.createExcerpt).not.toHaveBeenCalled();
    // Dropped back on its own card it is a click on the plus handle: a child.
    await act(() => edits().finishConnection({ isValid: false, fromNode: a, toNode: null, fromHandle: source }, true, 'a'));
    expect(cmd.createExcerpt).toHaveBeenCalledTimes(1);
  });

  it('a drag from a target handle ending on nothing makes no card', async () => {
    const { cmd, edits } = setup(cards);
    await act(() => edits().finishConnection({ isValid: false, fromNode: a, toNode: null, fromHandle: target }, false));
    expect(cmd.createExcerpt).not.toHaveBeenCalled();
  });
});

describe('useMapEdits: remove from group', () => {
  const cards = [makeCard({ id: 'frame', isGroup: true, posX: 100, posY: 50 }), makeCard({ id: 'm', parentCardId: 'frame', posX: 10, posY: 40 })];
  const frame: GeometryNode = { id: 'frame', type: 'frame', position: { x: 100, y: 50 }, measured: { width: 400, height: 300 } };

  it.each([
    { name: 'measured', member: { measured: { width: 200, height: 100 } }, centre: { x: 100 + 400 + 56 + 100, y: 90 + 50 } },
    { name: 'not yet measured (the density size)', member: {}, centre: { x: 100 + 400 + 56 + 124, y: 90 + 64 } },
  ])('centres the camera on the card beside the frame, $name', async ({ member, centre }) => {
    const nodes: GeometryNode[] = [frame, { id: 'm', type: 'card', parentId: 'frame', position: { x: 10, y: 40 }, ...member }];
    const centreOn = vi.fn();
    const { cmd, edits } = setup(cards, { nodes, centreOn });
    await act(() => edits().removeFromGroup(cards[1]!));
    expect(cmd.reparentCard).toHaveBeenCalledWith({ id: 'm', parentCardId: null, sortOrder: expect.any(Number), x: 556, y: 90 });
    expect(centreOn).toHaveBeenCalledExactlyOnceWith(centre);
  });
});

describe('useMapEdits: moves that change a card\'s frame', () => {
  // Frame F at (400, 100) holds top (10, 10) > d1 (30, 50), pairs relative to F. At the top level, after
  // F: c at (700, 500) > cd at (720, 640), canvas places. Nothing is drawn: places come from the pairs.
  const cards = [
    makeCard({ id: 'F', isGroup: true, sortOrder: 1, posX: 400, posY: 100 }),
    makeCard({ id: 'top', parentCardId: 'F', posX: 10, posY: 10 }),
    makeCard({ id: 'd1', parentCardId: 'top', posX: 30, posY: 50 }),
    makeCard({ id: 'c', sortOrder: 2, posX: 700, posY: 500 }),
    makeCard({ id: 'cd', parentCardId: 'c', posX: 720, posY: 640 }),
  ];
  const card = (id: string) => cards.find((x) => x.id === id)!;

  it.each([
    {
      name: 'indent into the frame before it',
      run: (e: ReturnType<typeof useMapEdits>) => e.indent(card('c')),
      moved: { id: 'c', parentCardId: 'F', x: null, y: null },
      pairs: [{ id: 'cd', x: 320, y: 540 }],
    },
    {
      name: 'outdent out of its frame',
      run: (e: ReturnType<typeof useMapEdits>) => e.outdent(card('top')),
      moved: { id: 'top', parentCardId: null, x: 410, y: 110 },
      pairs: [{ id: 'd1', x: 430, y: 150 }],
    },
    {
      name: '"Remove from group" with no frame node drawn',
      run: (e: ReturnType<typeof useMapEdits>) => e.removeFromGroup(card('top')),
      moved: { id: 'top', parentCardId: null, x: 410, y: 110 },
      pairs: [{ id: 'd1', x: 430, y: 150 }],
    },
  ])('$name stores the card and its descendants against their new frame', async ({ run, moved, pairs }) => {
    const { cmd, edits } = setup(cards);
    await act(() => run(edits()));
    expect(cmd.reparentCard).toHaveBeenCalledExactlyOnceWith(expect.objectContaining(moved));
    expect(positionsSent(cmd)).toEqual(pairs);
  });

  it('grouping carries the selected card\'s placed descendants into the new frame, and its undo puts them back', async () => {
    const nodes: GeometryNode[] = [{ id: 'c', type: 'card', position: { x: 700, y: 500 } }];
    let recorded: HistoryEntry | null = null;
    const recordApplied = vi.fn(async (entry: HistoryEntry) => ((recorded = entry), true));
    const { cmd, edits } = setup(cards, { nodes, recordApplied });
    await act(() => edits().groupSelection('Ideas', ['c']));
    // The corner sits 18 left of and 48 above the card.
    expect(cmd.createCardGroup.mock.calls[0]![0].members).toEqual([
      { id: 'c', parentCardId: null, sortOrder: 1, x: 18, y: 48, attachToGroup: true },
      { id: 'cd', parentCardId: 'c', sortOrder: 0, x: 38, y: 188, attachToGroup: false },
    ]);
    await act(() => recorded!.revert());
    expect(cmd.setCardGroupActive.mock.calls[0]![0].members).toContainEqual({ id: 'cd', parentCardId: 'c', sortOrder: 0, x: 720, y: 640 });
  });
});

describe('useMapEdits: the Inbox', () => {
  it('undoing a move under a parent puts the card back in the Inbox', async () => {
    const cards = [makeCard({ id: 'new', inInbox: true }), makeCard({ id: 'home' })];
    let done: HistoryEntry | null = null;
    const execute = vi.fn(async (entry: HistoryEntry) => {
      await entry.apply();
      done = entry;
      return true;
    });
    const { cmd, edits } = setup(cards, { execute });
    await act(() => edits().connectReparent('home', 'new'));
    expect(cmd.updateCard).not.toHaveBeenCalled();
    await act(() => done!.revert());
    expect(cmd.reparentCard).toHaveBeenLastCalledWith(expect.objectContaining({ id: 'new', parentCardId: null }));
    expect(cmd.updateCard).toHaveBeenCalledExactlyOnceWith({ id: 'new', inInbox: true });
  });
});
