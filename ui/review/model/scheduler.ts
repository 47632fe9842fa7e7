// The review schedule: one FSRS scheduler for the whole front end, and what a rating of a stored
// review state would send to the core.
import { type Card as SchedulerCard, type Grade, type ReviewLog, default_w, fsrs, generatorParameters } from 'ts-fsrs';
import type { ReviewOutcome, ReviewState } from '../../shell/bridge/types';

export { toReviewSnapshot } from '../../shell/bridge/review';
export type { SchedulerCard };

const DAY_MS = 86_400_000;

/** Whole days only (no same-day steps), deterministic (no fuzz), FSRS-6 default weights. */
export const reviewSchedulerParameters = generatorParameters({
  request_retention: 0.9,
  maximum_interval: 36_500,
  w: [...default_w],
  enable_fuzz: false,
  enable_short_term: false,
});

export const reviewScheduler = fsrs(reviewSchedulerParameters);

export const ratingLabels = ['Again', 'Hard', 'Good', 'Easy'] as const;
export type RatingLabel = (typeof ratingLabels)[number];

/** What `apply_review` takes, before the time spent on the card is known. */
export type PendingOutcome = Omit<ReviewOutcome, 'elapsedMs'> & { fsrsLog: string };

export interface RatingOption {
  rating: Grade;
  label: RatingLabel;
  interval: string;
  outcome: PendingOutcome;
}

const daysBetween = (from: number, to: number) => Math.max(0, (to - from) / DAY_MS);

/** The scheduler's card for a stored review state at the moment of review. */
export function toSchedulerCard(state: ReviewState, now: number): SchedulerCard {
  const last = state.lastReview;
  return {
    due: new Date(state.due),
    stability: state.stability,
    difficulty: state.difficulty,
    elapsed_days: last === null ? 0 : daysBetween(last, now),
    scheduled_days: last === null ? 0 : daysBetween(last, state.due),
    learning_steps: 0,
    reps: state.reps,
    lapses: state.lapses,
    state: state.state,
    last_review: last === null ? undefined : new Date(last),
  };
}

/** The scheduler's log as stored with the rating, keys in a fixed order. */
export function encodeLog(log: ReviewLog): string {
  return JSON.stringify({
    rating: log.rating,
    state: log.state,
    due: log.due.toISOString(),
    stability: log.stability,
    difficulty: log.difficulty,
    elapsed_days: log.elapsed_days,
    last_elapsed_days: log.last_elapsed_days,
    scheduled_days: log.scheduled_days,
    learning_steps: log.learning_steps,
    review: log.review.toISOString(),
  });
}

/** The four ratings of a state at one moment, Again to Easy. */
export function ratingOptions(state: ReviewState, now: number = Date.now()): RatingOption[] {
  const card = toSchedulerCard(state, now);
  return ratingLabels.map((label, i) => {
    const rating = (i + 1) as Grade;
    const { card: next, log } = reviewScheduler.next(card, now, rating);
    return {
      rating,
      label,
      interval: formatInterval(now, next.due.getTime()),
      outcome: {
        state: next.state,
        due: next.due.getTime(),
        stability: next.stability,
        difficulty: next.difficulty,
        reps: next.reps,
        lapses: next.lapses,
        rating,
        fsrsLog: encodeLog(log),
      },
    };
  });
}

/** The outcome sent for a chosen option after `elapsedMs` on the card. */
export function ratedOutcome(option: RatingOption, elapsedMs: number): ReviewOutcome {
  return { ...option.outcome, elapsedMs: Math.max(0, Math.round(elapsedMs)) };
}

/** Short label of the time between two moments (ms): "<1m", "5m", "3h", "2d", "4mo", "1y". */
export function formatInterval(from: number, to: number): string {
  const minutes = (to - from) / 60_000;
  if (minutes < 1) return '<1m';
  const m = Math.round(minutes);
  if (m < 60) return `${m}m`;
  const h = Math.round(m / 60);
  if (h < 24) return `${h}h`;
  const d = Math.round(h / 24);
  if (d < 30) return `${d}d`;
  const n = Math.round(d / 30);
  if (n < 12) return `${n}mo`;
  return `${Math.round(n / 12)}y`;
}
