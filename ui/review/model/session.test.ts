import { describe, expect, it } from 'vitest';
import type { DueCard } from '../../shell/bridge/types';
import { toReviewSnapshot } from './scheduler';
import { type SessionAction, type SessionState, initialSession, recordOf, sessionReducer, sessionView } from './session';
import { dueCard } from './testEntries';

const ALL = { notebookId: null, tagId: null };
const ids = (s: SessionState) => s.queue?.map((e) => e.card.id);
const run = (state: SessionState, ...actions: SessionAction[]) => actions.reduce(sessionReducer, state);
const lastOf = (entry: DueCard, logId: string) => ({ entry, previous: toReviewSnapshot(entry.review), logId });
// A started session is the first one of the screen.
const rated = (entry: DueCard, logId: string, now = 50, session = 1): SessionAction => ({ type: 'rated', session, last: lastOf(entry, logId), now });
const undone = (entry: DueCard, logId: string, now: number, session = 1): SessionAction => ({ type: 'undone', session, last: lastOf(entry, logId), now });

function started(cards: DueCard[], sessionLimit = 0) {
  return run(initialSession(null, 0), { type: 'start', scope: ALL, now: 10 }, { type: 'build', due: cards, sessionLimit, now: 10 });
}

describe('review session', () => {
  const [a, b, c] = [dueCard('a'), dueCard('b'), dueCard('c')];

  it('holds the earliest due cards up to the session limit', () => {
    const due = Array.from({ length: 25 }, (_, i) => dueCard(`c${i}`));
    const s = started(due, 10);
    expect(ids(s)).toEqual(due.slice(0, 10).map((e) => e.card.id));
    expect(run(s, { type: 'build', due: [], sessionLimit: 0, now: 11 })).toBe(s);
  });

  it('undo restores the exact state before the rating, shown revealed', () => {
    const before = run(started([a, b]), { type: 'reveal' });
    const after = run(before, rated(a, 'log-1'));
    expect(ids(after)).toEqual(['b']);
    expect(after.reviewedCount).toBe(1);
    expect(after.last?.previous).toEqual(toReviewSnapshot(a.review));
    const back = run(after, undone(a, 'log-1', 99));
    expect(back).toEqual({ ...before, last: null, shownAt: 99, optionsAt: 99 });
    expect(back.queue?.[0]).toBe(a);
  });

  it('allows one undo per rating', () => {
    const s = run(started([a, b, c]), rated(a, 'l1'), rated(b, 'l2'), undone(b, 'l2', 60));
    expect(ids(s)).toEqual(['b', 'c']);
    expect(s.last).toBeNull();
  });

  it('puts back the entry the revert was sent for, not whatever is held when it ends', () => {
    const s = run(started([a, b, c]), rated(a, 'l1'), rated(b, 'l2'), undone(a, 'l1', 60));
    expect(ids(s)).toEqual(['a', 'c']);
    expect(s.last?.logId).toBe('l2');
  });

  it('drops answers of a session that was left, and forgets its last rating on leaving', () => {
    const first = run(started([a, b]), rated(a, 'l1'));
    const left = run(first, { type: 'leave' });
    expect(left.last).toBeNull();
    const again = run(left, { type: 'start', scope: ALL, now: 80 }, { type: 'build', due: [a, b], sessionLimit: 0, now: 80 });
    expect(run(again, rated(b, 'l2', 90, first.session), undone(a, 'l1', 95, first.session))).toBe(again);
    expect(ids(run(again, rated(b, 'l2', 90, again.session)))).toEqual(['a']);
  });

  it('keeps the options moment while a card stays first and renews it when another becomes first', () => {
    const one = run(started([a]), { type: 'later', now: 40 });
    expect(one).toMatchObject({ optionsAt: 10, shownAt: 40 });
    const two = run(started([a, b]), { type: 'later', now: 40 });
    expect(two).toMatchObject({ optionsAt: 40, shownAt: 40 });
    expect(run(two, { type: 'cardSaved', card: { ...b.card, displayTitle: 'New' } }).optionsAt).toBe(40);
    expect(run(two, rated(b, 'l1', 60)).optionsAt).toBe(60);
  });

  it('removes the rated card even when Later moved it meanwhile', () => {
    const s = run(started([a, b, c]), { type: 'later', now: 20 }, rated(a, 'l1'));
    expect(ids(s)).toEqual(['b', 'c']);
  });

  it('finishes after the only card and comes back on undo', () => {
    const done = run(started([a]), rated(a, 'l1'));
    expect(sessionView(done)).toBe('finished');
    expect(recordOf(done)).toBeNull();
    const back = run(done, undone(a, 'l1', 70));
    expect(sessionView(back)).toBe('card');
    expect(back.revealed).toBe(true);
    expect(recordOf(back)).toEqual({ notebookId: null, tagId: null, queueCardIds: ['a'], reviewedCount: 0 });
  });

  it('resumes a saved session of the same scope without the limit, dropping cards no longer due', () => {
    const saved = { notebookId: 'nb-1', queueCardIds: ['c', 'gone', 'a'], reviewedCount: 4 };
    const s = run(initialSession(saved, 0), { type: 'build', due: [a, b, c], sessionLimit: 1, now: 10 });
    expect(s.scope).toEqual({ notebookId: 'nb-1', tagId: null });
    expect(ids(s)).toEqual(['c', 'a']);
    expect(s).toMatchObject({ reviewedCount: 4, held: null, revealed: false, last: null });
  });

  it('resumes into the finished view when nothing saved is due', () => {
    const s = run(initialSession({ notebookId: null, queueCardIds: ['gone'], reviewedCount: 1 }, 0), { type: 'build', due: [a], sessionLimit: 0, now: 10 });
    expect(sessionView(s)).toBe('finished');
    expect(recordOf(s)).toBeNull();
  });

  it('replaces an edited card and drops a suspended one', () => {
    const s = run(started([a, b]), { type: 'cardSaved', card: { ...a.card, displayTitle: 'New' } });
    expect(s.queue?.[0]?.card.displayTitle).toBe('New');
    expect(s.queue?.[0]?.review).toBe(a.review);
    expect(ids(run(s, { type: 'suspended', cardId: 'a', now: 30 }))).toEqual(['b']);
  });

  it('shows the start screen after leaving and loading while the queue is built', () => {
    const s = started([a]);
    expect(sessionView(run(s, { type: 'leave' }))).toBe('start');
    expect(sessionView(run(s, { type: 'start', scope: { notebookId: 'x', tagId: null }, now: 1 }))).toBe('loading');
  });

  it('ignores reveal with no card', () => {
    const s = started([]);
    expect(run(s, { type: 'reveal' }).revealed).toBe(false);
  });
});
