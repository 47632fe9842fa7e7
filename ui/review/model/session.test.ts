import { describe, expect, it } from 'vitest';
import type { DueCard } from '../../shell/bridge/types';
import { toReviewSnapshot } from './scheduler';
import { type SessionAction, type SessionState, initialSession, recordOf, sessionReducer, sessionView } from './session';
import { dueCard } from './testEntries';

const ALL = { notebookId: null, tagId: null };
const ids = (s: SessionState) => s.queue?.map((e) => e.card.id);
const run = (state: SessionState, ...actions: SessionAction[]) => actions.reduce(sessionReducer, state);
const rated = (entry: DueCard, logId: string, now = 50): SessionAction => ({
  type: 'rated',
  last: { entry, previous: toReviewSnapshot(entry.review), logId },
  now,
});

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
    const undone = run(after, { type: 'undone', now: 99 });
    expect(undone).toEqual({ ...before, last: null, shownAt: 99 });
    expect(undone.queue?.[0]).toBe(a);
  });

  it('allows one undo per rating', () => {
    const s = run(started([a, b, c]), rated(a, 'l1'), rated(b, 'l2'), { type: 'undone', now: 60 });
    expect(ids(s)).toEqual(['b', 'c']);
    expect(run(s, { type: 'undone', now: 70 })).toBe(s);
  });

  it('removes the rated card even when Later moved it meanwhile', () => {
    const s = run(started([a, b, c]), { type: 'later', now: 20 }, rated(a, 'l1'));
    expect(ids(s)).toEqual(['b', 'c']);
  });

  it('finishes after the only card and comes back on undo', () => {
    const done = run(started([a]), rated(a, 'l1'));
    expect(sessionView(done)).toBe('finished');
    expect(recordOf(done)).toBeNull();
    const back = run(done, { type: 'undone', now: 70 });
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
