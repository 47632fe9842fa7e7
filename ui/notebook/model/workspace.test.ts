import { describe, expect, it } from 'vitest';
import type { Card, CardTag } from '../../shell/bridge/types';
import {
  cardsWithTag,
  deletedCardRecord,
  excerptCounts,
  headerTags,
  jumpState,
  liveTagFilter,
  pendingJump,
  removedSourceDescription,
  sourceRowSubtitle,
  workspaceKey,
} from './workspace';

const tag = (cardId: string, tagId: string, name: string): CardTag => ({ cardId, tagId, name });
const card = (id: string, parentCardId: string | null = null) => ({ id, parentCardId }) as Card;

describe('header tags', () => {
  const cardTags = [tag('c1', 't1', 'alpha'), tag('c2', 't1', 'alpha'), tag('c2', 't2', 'beta'), tag('c3', 't3', 'gamma')];

  it('lists each tag once in the order of first appearance', () => {
    expect(headerTags(cardTags)).toEqual([
      { tagId: 't1', name: 'alpha' },
      { tagId: 't2', name: 'beta' },
      { tagId: 't3', name: 'gamma' },
    ]);
  });

  it.each([
    { name: 'no filter', chosen: null, tags: cardTags, want: null },
    { name: 'tag carried', chosen: 't2', tags: cardTags, want: 't2' },
    { name: 'tag gone', chosen: 't9', tags: cardTags, want: null },
    { name: 'notebook without tags', chosen: 't1', tags: [], want: null },
    { name: 'tags not loaded', chosen: 't1', tags: undefined, want: 't1' },
  ])('the filter in force: $name', ({ chosen, tags, want }) => {
    expect(liveTagFilter(chosen, tags)).toBe(want);
  });

  it.each([
    [null, ['c1', 'c2', 'c3', 'c4']],
    ['t1', ['c1', 'c2']],
    ['t3', ['c3']],
    ['t9', []],
  ])('cards with tag %s', (tagId, ids) => {
    const cards = ['c1', 'c2', 'c3', 'c4'].map((id) => card(id));
    expect(cardsWithTag(cards, cardTags, tagId).map((c) => c.id)).toEqual(ids);
  });
});

describe('deletedCardRecord', () => {
  const live = [card('p'), card('a', 'p'), card('b', 'p'), card('c', 'a'), card('self', 'self')];
  it.each([
    { id: 'p', selected: 'p', want: { id: 'p', childIds: ['a', 'b'], reselect: true } },
    { id: 'a', selected: 'p', want: { id: 'a', childIds: ['c'], reselect: false } },
    { id: 'c', selected: null, want: { id: 'c', childIds: [], reselect: false } },
    { id: 'self', selected: null, want: { id: 'self', childIds: [], reselect: false } },
  ])('$id', ({ id, selected, want }) => {
    expect(deletedCardRecord({ id }, live, selected)).toEqual(want);
  });
});

describe('pending jump', () => {
  const jump = pendingJump('d2', 'card', 1000);
  it.each([
    { name: 'before the delay, reader there', registered: 'd2', now: 1100, want: { kind: 'wait', ms: 300 } },
    { name: 'after the delay, old reader still registered', registered: 'd1', now: 1500, want: { kind: 'reader' } },
    { name: 'after the delay, no reader', registered: null, now: 1500, want: { kind: 'reader' } },
    { name: 'at the delay, new reader', registered: 'd2', now: 1400, want: { kind: 'run' } },
    { name: 'new reader registers late', registered: 'd2', now: 9000, want: { kind: 'run' } },
  ])('$name', ({ registered, now, want }) => {
    expect(jumpState(jump, registered, now)).toEqual(want);
  });

  it('a jump within the active document runs at once', () => {
    expect(jumpState(pendingJump('d1', 'card', 1000, 0), 'd1', 1000)).toEqual({ kind: 'run' });
  });
});

describe('workspaceKey', () => {
  const key = (code: string, mods: Partial<{ ctrlKey: boolean; metaKey: boolean; altKey: boolean; shiftKey: boolean }> = {}) => ({
    code,
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    shiftKey: false,
    ...mods,
  });
  it.each([
    [key('Digit1', { ctrlKey: true }), 'reader'],
    [key('Digit2', { metaKey: true }), 'map'],
    [key('Backslash', { ctrlKey: true, shiftKey: true }), 'split'],
    [key('KeyJ', { ctrlKey: true, altKey: true }), 'ask'],
    [key('KeyZ', { ctrlKey: true }), 'undo'],
    [key('KeyZ', { ctrlKey: true, shiftKey: true }), null],
    [key('KeyZ', { metaKey: true, altKey: true }), null],
    [key('Digit1'), null],
    [key('Numpad1', { ctrlKey: true }), null],
    [key('KeyK', { ctrlKey: true }), null],
  ])('%j is %s', (event, want) => {
    expect(workspaceKey(event)).toBe(want);
  });
});

describe('source rows', () => {
  const doc = (authors: string | null, pageCount: number | null, kind: 'pdf' | 'epub' = 'pdf') => ({ authors, pageCount, kind });
  it.each([
    { d: doc('A. Writer', 120), n: 0, p: null, want: 'A. Writer · 120 p.' },
    { d: doc(null, 120), n: 1, p: null, want: '120 p. · 1 excerpt' },
    { d: doc('  ', null, 'epub'), n: 3, p: 0.426, want: 'EPUB · 3 excerpts · 43%' },
    { d: doc(null, null), n: 0, p: 0, want: 'PDF · 0%' },
  ])('$want', ({ d, n, p, want }) => {
    expect(sourceRowSubtitle(d, n, p)).toBe(want);
  });

  it.each([
    [0, undefined],
    [1, '1 excerpt stayed — add the source back to jump to them again'],
    [4, '4 excerpts stayed — add the source back to jump to them again'],
  ])('removal notice for %i excerpts', (n, want) => {
    expect(removedSourceDescription(n)).toBe(want);
  });

  it('counts excerpts per document and skips notes without one', () => {
    const cards = [{ documentId: 'a' }, { documentId: 'b' }, { documentId: 'a' }, { documentId: null }];
    expect([...excerptCounts(cards)]).toEqual([
      ['a', 2],
      ['b', 1],
    ]);
  });
});
