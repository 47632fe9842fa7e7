import { describe, expect, it } from 'vitest';
import { type Card as FsrsCard, State, fsrs } from 'ts-fsrs';
import type { ReviewState } from '../../shell/bridge/types';
import { formatInterval, ratedOutcome, ratingOptions, reviewSchedulerParameters, toReviewSnapshot, toSchedulerCard } from './scheduler';

const DAY = 86_400_000;
const NOW = Date.UTC(2025, 0, 10, 9, 30);

// The published FSRS-6 defaults.
const FSRS6_WEIGHTS = [
  0.212, 1.2931, 2.3065, 8.2956, 6.4133, 0.8334, 3.0194, 0.001, 1.8722, 0.1666, 0.796, 1.4835, 0.0614, 0.2629, 1.6483,
  0.6014, 1.8729, 0.5425, 0.0912, 0.0658, 0.1542,
];

const state = (over: Partial<ReviewState>): ReviewState => ({
  cardId: 'c1',
  state: 0,
  due: NOW,
  stability: 0,
  difficulty: 0,
  reps: 0,
  lapses: 0,
  lastReview: null,
  suspended: false,
  ...over,
});

const reviewed = state({ state: 2, due: NOW - DAY, stability: 12.4, difficulty: 5.3, reps: 4, lastReview: NOW - 13 * DAY });

const cases: { name: string; review: ReviewState }[] = [
  { name: 'new', review: state({}) },
  { name: 'learning', review: state({ state: 1, due: NOW - 3 * 3_600_000, stability: 2.3065, difficulty: 2.1, reps: 1, lastReview: NOW - DAY }) },
  { name: 'review', review: reviewed },
  { name: 'review, overdue', review: state({ state: 2, due: NOW - 40 * DAY, stability: 30, difficulty: 7.9, reps: 9, lapses: 1, lastReview: NOW - 70 * DAY }) },
  { name: 'relearning', review: state({ state: 3, due: NOW - 2 * 3_600_000, stability: 1.1, difficulty: 8.4, reps: 6, lapses: 2, lastReview: NOW - 1.5 * DAY }) },
];

// The scheduler as the library's documentation configures it, apart from ours.
const library = fsrs({ request_retention: 0.9, maximum_interval: 36_500, w: FSRS6_WEIGHTS, enable_fuzz: false, enable_short_term: false });

function libraryCard(r: ReviewState, now: number): FsrsCard {
  return {
    due: new Date(r.due),
    stability: r.stability,
    difficulty: r.difficulty,
    elapsed_days: r.lastReview === null ? 0 : (now - r.lastReview) / DAY,
    scheduled_days: r.lastReview === null ? 0 : (r.due - r.lastReview) / DAY,
    learning_steps: 0,
    reps: r.reps,
    lapses: r.lapses,
    state: r.state as State,
    last_review: r.lastReview === null ? undefined : new Date(r.lastReview),
  };
}

describe('reviewScheduler', () => {
  it('uses the FSRS-6 defaults with fuzz and same-day steps off', () => {
    expect(reviewSchedulerParameters.w).toEqual(FSRS6_WEIGHTS);
    expect(reviewSchedulerParameters).toMatchObject({ request_retention: 0.9, maximum_interval: 36_500, enable_fuzz: false, enable_short_term: false });
  });

  it.each(cases)('$name: each option is what the library schedules for that rating', ({ review }) => {
    const options = ratingOptions(review, NOW);
    expect(options.map((o) => [o.rating, o.label])).toEqual([
      [1, 'Again'],
      [2, 'Hard'],
      [3, 'Good'],
      [4, 'Easy'],
    ]);
    for (const option of options) {
      const { card, log } = library.next(libraryCard(review, NOW), NOW, option.rating);
      expect(option.outcome).toMatchObject({
        state: card.state,
        due: card.due.getTime(),
        stability: card.stability,
        difficulty: card.difficulty,
        reps: card.reps,
        lapses: card.lapses,
        rating: option.rating,
      });
      expect(option.interval).toBe(formatInterval(NOW, card.due.getTime()));
      const stored = JSON.parse(option.outcome.fsrsLog) as Record<string, unknown>;
      expect(Object.keys(stored)).toEqual([
        'rating', 'state', 'due', 'stability', 'difficulty', 'elapsed_days', 'last_elapsed_days', 'scheduled_days', 'learning_steps', 'review',
      ]);
      expect(stored).toEqual({ ...log, due: log.due.toISOString(), review: log.review.toISOString() });
    }
  });

  it.each(cases)('$name: whole days, at least one, each rating a day longer, state Review', ({ review }) => {
    const dues = ratingOptions(review, NOW).map((o) => o.outcome);
    for (const [i, o] of dues.entries()) {
      expect(o.state).toBe(State.Review);
      const days = (o.due - NOW) / DAY;
      expect(Number.isInteger(days)).toBe(true);
      expect(days).toBeGreaterThanOrEqual(1);
      if (i > 0) expect(days - ((dues[i - 1]?.due ?? NaN) - NOW) / DAY).toBeGreaterThanOrEqual(1);
    }
  });

  it('gives the same options for the same state and moment', () => {
    expect(ratingOptions(reviewed, NOW)).toEqual(ratingOptions(reviewed, NOW));
  });

  it('counts a lapse only on Again of a reviewed card, a rep on each', () => {
    const outcomes = ratingOptions(reviewed, NOW).map((o) => o.outcome);
    expect(outcomes.map((o) => o.lapses)).toEqual([1, 0, 0, 0]);
    expect(outcomes.map((o) => o.reps)).toEqual([5, 5, 5, 5]);
  });
});

describe('toSchedulerCard', () => {
  it('starts a card never reviewed at zero elapsed and scheduled days', () => {
    expect(toSchedulerCard(state({ due: NOW + DAY }), NOW)).toMatchObject({ elapsed_days: 0, scheduled_days: 0, learning_steps: 0, last_review: undefined });
  });

  it('measures days from the last review as fractions, never below 0', () => {
    const r = state({ state: 2, due: NOW + 2 * DAY, lastReview: NOW - 1.5 * DAY });
    expect(toSchedulerCard(r, NOW)).toMatchObject({ elapsed_days: 1.5, scheduled_days: 3.5, last_review: new Date(NOW - 1.5 * DAY) });
    expect(toSchedulerCard({ ...r, lastReview: NOW + DAY, due: NOW }, NOW)).toMatchObject({ elapsed_days: 0, scheduled_days: 0 });
  });
});

// What the core's record checks ask of `outcome` and `previous`: integers, numbers, optional fields.
type FieldRule = [key: string, kind: 'integer' | 'number', optional?: boolean];
const OUTCOME_FIELDS: FieldRule[] = [
  ['state', 'integer'], ['due', 'integer'], ['stability', 'number'], ['difficulty', 'number'], ['reps', 'integer'], ['lapses', 'integer'],
  ['rating', 'integer'], ['elapsedMs', 'integer', true],
];
const SNAPSHOT_FIELDS: FieldRule[] = [
  ['state', 'integer'], ['due', 'integer'], ['stability', 'number'], ['difficulty', 'number'], ['reps', 'integer'], ['lapses', 'integer'],
  ['lastReview', 'integer', true],
];

function misfits(value: Record<string, unknown>, rules: FieldRule[]): string[] {
  return rules.flatMap(([key, kind, optional]) => {
    const v = value[key];
    if (v === undefined || v === null) return optional ? [] : [`missing ${key}`];
    const ok = kind === 'integer' ? Number.isSafeInteger(v) : typeof v === 'number' && Number.isFinite(v);
    return ok ? [] : [`${key} is not ${kind}`];
  });
}

describe('outcome and snapshot shapes', () => {
  it.each(cases)('$name: the outcome sent passes the core checks', ({ review }) => {
    for (const option of ratingOptions(review, NOW)) {
      const sent = ratedOutcome(option, 4321.7);
      expect(misfits({ ...sent }, OUTCOME_FIELDS)).toEqual([]);
      expect(sent.elapsedMs).toBe(4322);
      expect(typeof sent.fsrsLog).toBe('string');
    }
  });

  it.each(cases)('$name: the snapshot is the stored state without card id and suspension', ({ review }) => {
    const snapshot = toReviewSnapshot(review);
    expect(misfits({ ...snapshot }, SNAPSHOT_FIELDS)).toEqual([]);
    const { state: s, due, stability, difficulty, reps, lapses, lastReview } = review;
    expect(snapshot).toEqual({ state: s, due, stability, difficulty, reps, lapses, lastReview });
  });
});

describe('formatInterval', () => {
  const M = 60_000;
  it.each([
    ['30 seconds', 30_000, '<1m'],
    ['a minute', M, '1m'],
    ['59 minutes', 59 * M, '59m'],
    ['59 min 40 s', 59 * M + 40_000, '1h'],
    ['23 hours', 23 * 60 * M, '23h'],
    ['36 hours', 36 * 60 * M, '2d'],
    ['29.5 days', 29.5 * DAY, '1mo'],
    ['45 days', 45 * DAY, '2mo'],
    ['400 days', 400 * DAY, '1y'],
    ['10 years', 3650 * DAY, '10y'],
  ])('%s is %s', (_name, span, want) => {
    expect(formatInterval(NOW, NOW + span)).toBe(want);
  });
});
