// The Review screen's state without its display: scope, queue, reveal, the count and the one
// rating that can be undone. Every change is a pure step, so undo is checked against the state
// it came from.
import type { Card, DueCard, ReviewSnapshot } from '../../shell/bridge/types';
import { limitQueue, requeueFirst, resumeQueue, rotateQueue, withoutCard } from './queue';
import { type ReviewSessionRecord, type Scope, sameScope, sessionScope } from './sessionStore';

export interface LastRating {
  entry: DueCard;
  previous: ReviewSnapshot;
  logId: string;
}

export interface SessionState {
  /** A stored session not yet used to build the queue. */
  held: ReviewSessionRecord | null;
  scope: Scope | null;
  /** Null until the due list of the scope arrived. */
  queue: DueCard[] | null;
  revealed: boolean;
  reviewedCount: number;
  last: LastRating | null;
  shownAt: number;
  /** When the first entry became first: its rating options are computed for this moment and kept while it stays first. */
  optionsAt: number;
  /** When the scope was set; a due list fetched before it is not used to build the queue. */
  openedAt: number;
  /** Counts starts and leaves, so an answer that lands after its session ended is dropped. */
  session: number;
}

export type SessionAction =
  | { type: 'start'; scope: Scope; now: number }
  | { type: 'leave' }
  | { type: 'build'; due: readonly DueCard[]; sessionLimit: number; now: number }
  | { type: 'reveal' }
  | { type: 'rated'; session: number; last: LastRating; now: number }
  | { type: 'undone'; session: number; last: LastRating; now: number }
  | { type: 'later'; now: number }
  | { type: 'cardSaved'; card: Card }
  | { type: 'suspended'; cardId: string; now: number };

/** The state on opening the screen: a stored session resumes its scope. */
export function initialSession(saved: ReviewSessionRecord | null, now: number): SessionState {
  return {
    held: saved,
    scope: sessionScope(saved),
    queue: null,
    revealed: false,
    reviewedCount: saved?.reviewedCount ?? 0,
    last: null,
    shownAt: now,
    optionsAt: now,
    openedAt: now,
    session: 0,
  };
}

const firstId = (state: SessionState) => state.queue?.[0]?.card.id;

/** Applies the action; a card that became first gets its options moment. */
export function sessionReducer(state: SessionState, action: SessionAction): SessionState {
  const next = step(state, action);
  if (next === state || firstId(next) === firstId(state) || !('now' in action)) return next;
  return { ...next, optionsAt: action.now };
}

function step(state: SessionState, action: SessionAction): SessionState {
  if ((action.type === 'rated' || action.type === 'undone') && action.session !== state.session) return state;
  switch (action.type) {
    case 'start':
      return {
        held: null,
        scope: action.scope,
        queue: null,
        revealed: false,
        reviewedCount: 0,
        last: null,
        shownAt: action.now,
        optionsAt: action.now,
        openedAt: action.now,
        session: state.session + 1,
      };
    case 'leave':
      // The last rating goes with the session: nothing on the start screen can undo it.
      return { ...state, held: null, scope: null, queue: null, last: null, session: state.session + 1 };
    case 'build': {
      if (state.scope === null || state.queue !== null) return state;
      const resume = state.held !== null && sameScope(sessionScope(state.held) ?? {}, state.scope);
      const queue = resume && state.held ? resumeQueue(action.due, state.held.queueCardIds) : limitQueue(action.due, action.sessionLimit);
      return { ...state, held: null, queue, shownAt: action.now };
    }
    case 'reveal':
      return state.queue?.length ? { ...state, revealed: true } : state;
    case 'rated':
      return {
        ...state,
        queue: withoutCard(state.queue ?? [], action.last.entry.card.id),
        reviewedCount: state.reviewedCount + 1,
        revealed: false,
        last: action.last,
        shownAt: action.now,
      };
    case 'undone':
      // The entry that was reverted goes back, whatever is held by the time the revert ends.
      return {
        ...state,
        queue: requeueFirst(state.queue ?? [], action.last.entry),
        reviewedCount: Math.max(0, state.reviewedCount - 1),
        revealed: true,
        last: state.last?.logId === action.last.logId ? null : state.last,
        shownAt: action.now,
      };
    case 'later':
      return { ...state, queue: rotateQueue(state.queue ?? []), revealed: false, shownAt: action.now };
    case 'cardSaved':
      return {
        ...state,
        queue: (state.queue ?? []).map((e) => (e.card.id === action.card.id ? { ...e, card: action.card } : e)),
      };
    case 'suspended':
      return { ...state, queue: withoutCard(state.queue ?? [], action.cardId), revealed: false, shownAt: action.now };
  }
}

/** What the saved session should hold now: a record, or null to remove it, or undefined to leave it. */
export function recordOf(state: SessionState): ReviewSessionRecord | null | undefined {
  if (state.scope === null || state.queue === null) return undefined;
  if (state.queue.length === 0) return null;
  return {
    notebookId: state.scope.notebookId,
    tagId: state.scope.tagId,
    queueCardIds: state.queue.map((e) => e.card.id),
    reviewedCount: state.reviewedCount,
  };
}

/** Which of the four views the screen shows. */
export type SessionView = 'start' | 'loading' | 'finished' | 'card';

export function sessionView(state: SessionState): SessionView {
  if (state.scope === null) return 'start';
  if (state.queue === null) return 'loading';
  return state.queue.length === 0 ? 'finished' : 'card';
}
