import { MutationObserver, QueryClient, QueryObserver } from '@tanstack/react-query';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeIpcFetch, type SentCall } from '../../testSupport/fakeIpc';
import { listNotebooksQuery } from './documents';
import { applyReviewOptions, listTagDecksQuery, reviewStatsQuery, revertReviewOptions } from './review';

let sent: SentCall[];
const ok = (value: unknown) => () => ({ status: 200, value });

beforeEach(() => {
  sent = [];
  vi.stubGlobal(
    'fetch',
    fakeIpcFetch(sent, {
      apply_review: ok('log-1'),
      revert_review: ok(null),
      review_stats: ok({ dueNow: 0, reviewedToday: 1, streakDays: 1, forecast: [] }),
      list_tag_decks: ok([]),
      list_notebooks: ok([]),
    }),
  );
});

afterEach(() => vi.unstubAllGlobals());

const outcome = { state: 2, due: 5, stability: 1.5, difficulty: 4.2, reps: 1, lapses: 0, rating: 3, elapsedMs: 10, fsrsLog: '{}' };
const previous = { state: 0, due: 1, stability: 0, difficulty: 0, reps: 0, lapses: 0, lastReview: null };

describe('review mutations', () => {
  it.each([
    ['applyReview', (qc: QueryClient) => new MutationObserver(qc, applyReviewOptions(qc)).mutate({ cardId: 'c1', outcome })],
    ['revertReview', (qc: QueryClient) => new MutationObserver(qc, revertReviewOptions(qc)).mutate({ cardId: 'c1', previous, logId: 'log-1' })],
  ])('%s fetches the stats, the tag decks and the notebook counts again before it settles', async (_name, mutate) => {
    const qc = new QueryClient();
    const observers = [
      new QueryObserver(qc, reviewStatsQuery()),
      new QueryObserver(qc, listTagDecksQuery()),
      new QueryObserver(qc, listNotebooksQuery()),
    ];
    const unsubscribe = observers.map((o) => o.subscribe(() => {}));
    await vi.waitFor(() => expect(observers.every((o) => o.getCurrentResult().isSuccess)).toBe(true));
    const fetched = (command: string) => sent.filter((c) => c.command === command).length;
    const before = ['review_stats', 'list_tag_decks', 'list_notebooks'].map(fetched);

    await mutate(qc);

    expect(['review_stats', 'list_tag_decks', 'list_notebooks'].map(fetched)).toEqual(before.map((n) => n + 1));
    unsubscribe.forEach((u) => u());
  });
});
