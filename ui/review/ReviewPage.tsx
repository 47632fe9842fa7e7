import { useNavigate } from '@tanstack/react-router';
import { useEffect, useEffectEvent, useMemo, useReducer, useRef, useState } from 'react';
import { Button } from '../kit/components/Button';
import { toast } from '../kit/components/Notices';
import { Spinner } from '../kit/components/Spinner';
import { useImagesDir, useListDocuments, useListNotebooks } from '../shell/bridge/documents';
import { useApplyReview, useListDueCards, useListTagDecks, useReviewStats, useRevertReview } from '../shell/bridge/review';
import type { Card } from '../shell/bridge/types';
import { isEditableTarget } from '../shell/model/shortcuts';
import { ReviewCardEditDialog } from './components/ReviewCardEditDialog';
import { ReviewFinished } from './components/ReviewFinished';
import { ReviewSession } from './components/ReviewSession';
import { ReviewStartScreen } from './components/ReviewStartScreen';
import { scopeLabel, sourceLine } from './model/display';
import { errorText } from './model/errors';
import { reviewKeyAction } from './model/keys';
import { type RatingOption, ratedOutcome, ratingOptions, toReviewSnapshot } from './model/scheduler';
import { initialSession, recordOf, sessionReducer, sessionView } from './model/session';
import { clearReviewSession, loadReviewSession, saveReviewSession, type Scope, type StorageLike } from './model/sessionStore';
import { useReviewPreferences } from './useReviewPreferences';
import './review.css';

const ALL: Scope = { notebookId: null, tagId: null };

function sessionStorageOrNull(): StorageLike | null {
  try {
    return typeof sessionStorage === 'undefined' ? null : sessionStorage;
  } catch {
    return null;
  }
}

const storage: StorageLike = sessionStorageOrNull() ?? { getItem: () => null, setItem: () => {}, removeItem: () => {} };

export function ReviewPage() {
  const [state, dispatch] = useReducer(sessionReducer, null, () => initialSession(loadReviewSession(storage), Date.now()));
  const [editOpen, setEditOpen] = useState(false);
  const [{ sessionLimit }] = useReviewPreferences();
  const navigate = useNavigate();

  const due = useListDueCards(state.scope ?? ALL);
  const stats = useReviewStats().data;
  const decks = useListTagDecks().data ?? [];
  const notebooks = useListNotebooks().data ?? [];
  const documents = useListDocuments().data ?? [];
  const imagesDir = useImagesDir().data ?? null;
  const apply = useApplyReview();
  const revert = useRevertReview();

  // The queue is built once per session, from a due list fetched after the session opened.
  const waiting = state.scope !== null && state.queue === null;
  const fetchedAt = Math.max(due.dataUpdatedAt, due.errorUpdatedAt);
  const dueFailed = waiting && due.isError && !due.isFetching && due.errorUpdatedAt >= state.openedAt;
  useEffect(() => {
    if (!waiting || due.isFetching) return;
    if (due.data && due.dataUpdatedAt >= state.openedAt && due.dataUpdatedAt >= due.errorUpdatedAt) {
      dispatch({ type: 'build', due: due.data, sessionLimit, now: Date.now() });
    } else if (fetchedAt < state.openedAt) {
      void due.refetch();
    }
  }, [waiting, due, fetchedAt, state.openedAt, sessionLimit]);

  useEffect(() => {
    const record = recordOf(state);
    if (record === null) clearReviewSession(storage);
    else if (record) saveReviewSession(storage, record);
  }, [state]);

  const first = state.queue?.[0] ?? null;
  const review = first?.review ?? null;
  const options = useMemo(() => (review ? ratingOptions(review, state.optionsAt) : []), [review, state.optionsAt]);
  // One write at a time, claimed before the request goes out: a second key press in the same
  // moment, an undo during a rating's save or a rating during an undo is refused.
  const writing = useRef<'rate' | 'undo' | null>(null);
  // A clicked tool keeps the focus otherwise, and Space would press it again instead of revealing.
  const sessionRoot = useRef<HTMLDivElement>(null);
  const focusSession = () => sessionRoot.current?.focus();
  const canUndo = state.last !== null && !revert.isPending && !apply.isPending;

  const start = (scope: Scope) => {
    clearReviewSession(storage);
    dispatch({ type: 'start', scope, now: Date.now() });
  };
  const leave = () => {
    clearReviewSession(storage);
    dispatch({ type: 'leave' });
  };
  const rate = async (option: RatingOption) => {
    if (!first || writing.current) return;
    writing.current = 'rate';
    const { session } = state;
    const entry = first;
    const previous = toReviewSnapshot(entry.review);
    try {
      const logId = await apply.mutateAsync({ cardId: entry.card.id, outcome: ratedOutcome(option, Date.now() - state.shownAt) });
      dispatch({ type: 'rated', session, last: { entry, previous, logId }, now: Date.now() });
    } catch (error) {
      toast.error(`Could not save review: ${errorText(error)}`);
    } finally {
      writing.current = null;
    }
  };
  const undo = async () => {
    const { last, session } = state;
    if (!last || writing.current) return;
    writing.current = 'undo';
    try {
      await revert.mutateAsync({ cardId: last.entry.card.id, previous: last.previous, logId: last.logId });
      dispatch({ type: 'undone', session, last, now: Date.now() });
    } catch (error) {
      toast.error(`Could not undo the rating: ${errorText(error)}`);
    } finally {
      writing.current = null;
    }
  };
  const jump = (card: Card) => {
    const record = recordOf(state);
    if (record) saveReviewSession(storage, record);
    void navigate({ to: '/notebook/$notebookId', params: { notebookId: card.notebookId }, search: { card: card.id, from: 'review' } });
  };

  const onKeyDown = useEffectEvent((event: KeyboardEvent) => {
    // The edit dialog is modal: no key reaches the card behind it.
    if (editOpen || isEditableTarget(event.target)) return;
    const hit = reviewKeyAction(event, { hasCard: first !== null, revealed: state.revealed, saving: apply.isPending, canUndo: state.last !== null });
    if (!hit) return;
    if (hit.suppress) event.preventDefault();
    const { action } = hit;
    if (action.name === 'undo') void undo();
    else if (action.name === 'reveal') dispatch({ type: 'reveal' });
    else if (action.name === 'later') dispatch({ type: 'later', now: Date.now() });
    else if (action.name === 'edit') setEditOpen(true);
    else if (options[action.index]) void rate(options[action.index]!);
  });
  useEffect(() => {
    const listener = (e: KeyboardEvent) => onKeyDown(e);
    document.addEventListener('keydown', listener);
    return () => document.removeEventListener('keydown', listener);
  }, []);

  const view = sessionView(state);
  return (
    <section className="screen review" aria-labelledby={view === 'start' ? 'screen-title' : undefined} aria-label={view === 'start' ? undefined : 'Review'}>
      {view === 'start' && <ReviewStartScreen stats={stats} notebooks={notebooks} decks={decks} onStart={start} />}
      {view === 'loading' &&
        (dueFailed ? (
          <div className="screen-failure review-failure" role="alert">
            <p>{`Could not load the due cards: ${errorText(due.error)}`}</p>
            <Button variant="outline" size="sm" onClick={() => void due.refetch()}>
              Retry
            </Button>
            <Button variant="ghost" size="sm" onClick={leave}>
              Back to review
            </Button>
          </div>
        ) : (
          <p className="screen-muted" role="status">
            <Spinner /> Loading…
          </p>
        ))}
      {view === 'finished' && (
        <ReviewFinished reviewedCount={state.reviewedCount} stats={stats} canUndo={state.last !== null} undoing={revert.isPending} onUndo={() => void undo()} onBack={leave} />
      )}
      {view === 'card' && first && state.scope && (
        <>
          <ReviewSession
            ref={sessionRoot}
            label={scopeLabel(state.scope, notebooks, decks)}
            queue={state.queue ?? []}
            first={first}
            reviewedCount={state.reviewedCount}
            stats={stats}
            source={sourceLine(first.card, documents)}
            imagesDir={imagesDir}
            revealed={state.revealed}
            options={options}
            saving={apply.isPending || revert.isPending}
            canUndo={canUndo}
            onLeave={leave}
            onReveal={() => dispatch({ type: 'reveal' })}
            onRate={(option) => void rate(option)}
            onUndo={() => {
              focusSession();
              void undo();
            }}
            onLater={() => {
              focusSession();
              dispatch({ type: 'later', now: Date.now() });
            }}
            onEdit={() => setEditOpen(true)}
            onJump={jump}
          />
          <ReviewCardEditDialog
            key={first.card.id}
            card={first.card}
            open={editOpen}
            onOpenChange={setEditOpen}
            onSaved={(card) => dispatch({ type: 'cardSaved', card })}
            onSuspended={(cardId) => dispatch({ type: 'suspended', cardId, now: Date.now() })}
            onCloseFocus={focusSession}
          />
        </>
      )}
    </section>
  );
}
