// Wrappers of the review commands.
import { type QueryClient, queryOptions, useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { invoke } from './invoke';
import { notebookKeys, reviewKeys } from './keys';
import { type MutationCallbacks, withEffect } from './mutation';
import type { DueCard, ReviewOutcome, ReviewSnapshot, ReviewState, ReviewStats, TagDeck } from './types';

export const getReviewStateQuery = (cardId: string) =>
  queryOptions({
    queryKey: reviewKeys.card(cardId),
    queryFn: () => invoke<ReviewState>('get_review_state', { cardId }),
  });

export function getReviewState(cardId: string) {
  return useQuery(getReviewStateQuery(cardId));
}

export const setReviewSuspendedOptions = (
  qc: QueryClient,
  cardId: string,
  callbacks: MutationCallbacks<ReviewState, boolean> = {},
) =>
  withEffect(
    callbacks,
    (state) => {
      qc.setQueryData(reviewKeys.card(cardId), state);
      return Promise.all([
        qc.invalidateQueries({ queryKey: reviewKeys.allDue }),
        qc.invalidateQueries({ queryKey: reviewKeys.stats }),
        qc.invalidateQueries({ queryKey: reviewKeys.tagDecks }),
        qc.invalidateQueries({ queryKey: notebookKeys.all }),
      ]);
    },
    (suspended) => invoke<ReviewState>('set_review_suspended', { cardId, suspended }),
  );

export function setReviewSuspended(cardId: string, callbacks?: MutationCallbacks<ReviewState, boolean>) {
  return useMutation(setReviewSuspendedOptions(useQueryClient(), cardId, callbacks));
}

export interface ReviewScope {
  notebookId?: string | null;
  tagId?: string | null;
}

export const listDueCardsQuery = ({ notebookId = null, tagId = null }: ReviewScope = {}) =>
  queryOptions({
    queryKey: reviewKeys.due({ notebookId, tagId }),
    queryFn: () => invoke<DueCard[]>('list_due_cards', { notebookId, tagId }),
    refetchOnMount: 'always',
  });

export function listDueCards(scope: ReviewScope = {}) {
  return useQuery(listDueCardsQuery(scope));
}

export const listTagDecksQuery = () =>
  queryOptions({
    queryKey: reviewKeys.tagDecks,
    queryFn: () => invoke<TagDeck[]>('list_tag_decks'),
    refetchOnMount: 'always',
  });

export function listTagDecks() {
  return useQuery(listTagDecksQuery());
}

export const reviewStatsQuery = () =>
  queryOptions({
    queryKey: reviewKeys.stats,
    queryFn: () => invoke<ReviewStats>('review_stats'),
    refetchOnMount: 'always',
  });

export function reviewStats() {
  return useQuery(reviewStatsQuery());
}

export interface ReviewAnswer {
  cardId: string;
  outcome: ReviewOutcome;
}

/** Resolves with the id of the new review log. */
export const applyReviewOptions = (qc: QueryClient, callbacks: MutationCallbacks<string, ReviewAnswer> = {}) =>
  withEffect(
    callbacks,
    () => {
      void qc.invalidateQueries({ queryKey: reviewKeys.stats });
      void qc.invalidateQueries({ queryKey: reviewKeys.tagDecks });
    },
    (vars) => invoke<string>('apply_review', { ...vars }),
  );

export function applyReview(callbacks?: MutationCallbacks<string, ReviewAnswer>) {
  return useMutation(applyReviewOptions(useQueryClient(), callbacks));
}

export interface ReviewRevert {
  cardId: string;
  previous: ReviewSnapshot;
  logId: string;
}

export const revertReviewOptions = (qc: QueryClient, callbacks: MutationCallbacks<null, ReviewRevert> = {}) =>
  withEffect(
    callbacks,
    () => {
      void qc.invalidateQueries({ queryKey: reviewKeys.stats });
    },
    (vars) => invoke<null>('revert_review', { ...vars }),
  );

export function revertReview(callbacks?: MutationCallbacks<null, ReviewRevert>) {
  return useMutation(revertReviewOptions(useQueryClient(), callbacks));
}

/** The `previous` argument of `revert_review`, taken from a review state. */
export function toReviewSnapshot(state: ReviewState): ReviewSnapshot {
  const { state: s, due, stability, difficulty, reps, lapses, lastReview } = state;
  return { state: s, due, stability, difficulty, reps, lapses, lastReview };
}
