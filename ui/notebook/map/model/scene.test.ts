import { describe, expect, it } from 'vitest';
import { makeCard } from '../../../testSupport/cards';
import { sceneInput } from '../../../testSupport/mapScene';
import type { Card, CardLink } from '../../../shell/bridge/types';
import { buildScene, memoizedSceneBuilder, type SceneFrameNode, type SceneInput } from './scene';

function sceneOf(cards: Card[], extra: Partial<SceneInput> = {}) {
  const scene = buildScene(sceneInput(cards, extra));
  const node = (id: string) => scene.nodes.find((n) => n.id === id);
  const frame = (id: string) => {
    const n = node(id);
    if (n?.type !== 'frame') throw new Error(`${id} is not a frame`);
    return n as SceneFrameNode;
  };
  return { scene, node, frame, edgeIds: scene.edges.map((e) => e.id) };
}

const group = (id: string, fields: Partial<Card> = {}) => makeCard({ id, isGroup: true, ...fields });
const child = (id: string, parentCardId: string, sortOrder = 0, fields: Partial<Card> = {}) =>
  makeCard({ id, parentCardId, sortOrder, ...fields });

describe('frames', () => {
  it('auto-placed members start at the default spot and the frame holds them with its margin', () => {
    const { frame, node, edgeIds } = sceneOf([group('G'), child('A', 'G', 0), child('B', 'G', 1)]);
    const g = frame('G');
    // At the top of its band, which holds the header above the members and the margin below.
    expect(g.position).toEqual({ x: 0, y: 0 });
    expect(node('A')).toMatchObject({ parentId: 'G', position: { x: 18, y: 30 } });
    expect(node('B')).toMatchObject({ parentId: 'G', position: { x: 18, y: 172 } });
    expect({ w: g.width, h: g.height, minW: g.data.minWidth, minH: g.data.minHeight, n: g.data.memberCount }).toEqual({
      w: 284,
      h: 318,
      minW: 284,
      minH: 318,
      n: 2,
    });
    expect(edgeIds).toEqual([]);
  });

  it.each(['standard', 'compact'] as const)('a frame placed by the layout covers nothing below it (%s)', (density) => {
    // G holds three cards; the branch R > R1 comes after it, and a deeper frame H hangs under P.
    const { frame, node } = sceneOf(
      [
        group('G', { sortOrder: 0 }),
        child('A', 'G', 0),
        child('B', 'G', 1),
        child('C', 'G', 2),
        makeCard({ id: 'R', sortOrder: 1 }),
        child('R1', 'R', 0),
        makeCard({ id: 'P', sortOrder: 2 }),
        group('H', { parentCardId: 'P', sortOrder: 0 }),
        child('H1', 'H', 0),
        child('P2', 'P', 1),
      ],
      { density },
    );
    const g = frame('G');
    const h = frame('H');
    const bottom = (f: SceneFrameNode) => f.position.y + f.height;
    expect(bottom(g)).toBeLessThan(node('R')!.position.y);
    expect(bottom(g)).toBeLessThan(node('R1')!.position.y);
    expect(bottom(h)).toBeLessThan(node('P2')!.position.y);
    expect(node('P')!.position.y).toBeLessThan(bottom(h));
  });

  it('deeper auto members keep their offsets within the frame, and their tree edges', () => {
    const { node, frame, edgeIds } = sceneOf([group('G'), child('A', 'G', 0), child('A1', 'A', 0), child('A2', 'A', 1), child('B', 'G', 1)]);
    // Layout: A (304,0)-band 270 → A at y 71; A1 (608,0), A2 (608,142); B (304,284).
    expect(node('A1')!.position).toEqual({ x: 322, y: 30 });
    expect(node('A')!.position).toEqual({ x: 18, y: 101 });
    expect(node('B')!.position).toEqual({ x: 18, y: 314 });
    expect(frame('G').data.minWidth).toBe(322 + 248 + 18);
    expect(edgeIds.sort()).toEqual(['tree:A1', 'tree:A2']);
  });

  it('a member under a member with a stored position sits at its layout offset from it; stored members keep theirs', () => {
    const { node, frame } = sceneOf([group('G'), child('A', 'G', 0, { posX: 40, posY: 50 }), child('C', 'A')]);
    expect(node('A')!.position).toEqual({ x: 40, y: 50 });
    expect(node('C')!.position).toEqual({ x: 344, y: 50 });
    expect(frame('G')).toMatchObject({ width: 610, height: 196 });
  });

  const sizes = [
    { name: 'frameW smaller than the members: drawn at their extent', fields: { frameW: 100, frameH: 100 }, want: { width: 284, height: 318 } },
    { name: 'frameW and frameH larger: kept', fields: { frameW: 900, frameH: 700 }, want: { width: 900, height: 700 } },
  ];
  it.each(sizes)('$name', ({ fields, want }) => {
    expect(sceneOf([group('G', fields), child('A', 'G', 0), child('B', 'G', 1)]).frame('G')).toMatchObject(want);
  });

  it('a stored frame position is its position', () => {
    expect(sceneOf([group('G', { posX: -20, posY: 7 }), child('A', 'G')]).frame('G').position).toEqual({ x: -20, y: 7 });
  });

  it('a group without children is a card node; a collapsed group is a card node with hidden members', () => {
    const empty = sceneOf([group('G')]);
    expect(empty.node('G')!.type).toBe('card');
    const collapsed = sceneOf([group('G', { collapsed: true }), child('A', 'G')]);
    expect(collapsed.scene.nodes.map((n) => [n.id, n.type])).toEqual([['G', 'card']]);
    expect(collapsed.scene.edges).toEqual([]);
  });

  it('a frame-like group inside a frame is an ordinary member card; frames come first', () => {
    const { scene, node } = sceneOf([child('A', 'G'), group('Inner', { parentCardId: 'G', sortOrder: 1 }), child('I1', 'Inner'), group('G')]);
    expect(scene.nodes.map((n) => `${n.type}:${n.id}`)).toEqual(['frame:G', 'card:A', 'card:Inner', 'card:I1']);
    expect(node('Inner')).toMatchObject({ parentId: 'G' });
    expect(node('I1')).toMatchObject({ parentId: 'G' });
  });

  it('judges children on the full card list, not on the filtered one', () => {
    const all = [group('G'), child('A', 'G'), makeCard({ id: 'P' }), child('Q', 'P')];
    const { node, frame } = sceneOf([all[0]!, all[2]!], { allCards: all });
    expect(frame('G').data.memberCount).toBe(0);
    expect(node('P')).toMatchObject({ data: { hasChildren: true } });
  });
});

describe('scope, card data and edges', () => {
  it('a focus scope draws the card and its descendants; the focused card is a root', () => {
    const cards = [makeCard({ id: 'R' }), child('F', 'R'), child('F1', 'F'), child('X', 'R', 1)];
    const { scene } = sceneOf(cards, { focusedCardId: 'F' });
    expect(scene.nodes.map((n) => [n.id, n.position])).toEqual([
      ['F', { x: 0, y: 0 }],
      ['F1', { x: 304, y: 0 }],
    ]);
    expect(scene.edges.map((e) => e.id)).toEqual(['tree:F1']);
  });

  it('sets tags, dimming, editing, selection and sources only when two documents are mixed', () => {
    const one = [makeCard({ id: 'a', documentId: 'd1' }), makeCard({ id: 'b', documentId: 'd1' })];
    const titles = new Map([
      ['d1', 'Book one'],
      ['d2', 'Book two'],
    ]);
    const tagNames = new Map([['a', ['keep']]]);
    const single = sceneOf(one, { sourceTitles: titles, tagNames, tagFilter: 'keep', editingId: 'b', selectedId: 'a' });
    expect(single.node('a')).toMatchObject({ selected: true, data: { tags: ['keep'], dimmed: false, sourceTitle: null, isEditing: false } });
    expect(single.node('b')).toMatchObject({ selected: false, data: { tags: [], dimmed: true, isEditing: true } });
    const mixed = sceneOf([...one, makeCard({ id: 'c', documentId: 'd2' })], { sourceTitles: titles });
    expect(mixed.node('a')!.data).toMatchObject({ sourceTitle: 'Book one', dimmed: false });
    expect(mixed.node('c')!.data).toMatchObject({ sourceTitle: 'Book two' });
  });

  it('draws links between visible cards, with their label when there is one', () => {
    const cards = [makeCard({ id: 'a' }), makeCard({ id: 'b' }), makeCard({ id: 'k', collapsed: true }), child('h', 'k')];
    const links: CardLink[] = [
      { fromCardId: 'a', toCardId: 'b', label: 'see' },
      { fromCardId: 'b', toCardId: 'a', label: null },
      { fromCardId: 'a', toCardId: 'h', label: null },
    ];
    expect(sceneOf(cards, { links }).scene.edges).toEqual([
      { id: 'link:a:b', source: 'a', target: 'b', kind: 'link', label: 'see' },
      { id: 'link:b:a', source: 'b', target: 'a', kind: 'link' },
    ]);
  });

  it('memoised: the same inputs give the same scene object, a changed input a new one', () => {
    const build = memoizedSceneBuilder();
    const input = sceneInput([makeCard({ id: 'a' })]);
    const first = build(input);
    expect(build({ ...input })).toBe(first);
    expect(build({ ...input, selectedId: 'a' })).not.toBe(first);
  });
});
