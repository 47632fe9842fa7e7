// Wrappers of the review commands.
import { type QueryClient, queryOptions, useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { invoke } from './invoke';
import { notebookKeys, reviewKeys } from './keys';
import { type MutationCallbacks, mutationWith } from './mutation';
import type { DueCard, ReviewOutcome, ReviewSnapshot, ReviewState, ReviewStats, TagDeck } from './types';

export function getReviewState(cardId: string): Promise<ReviewState> {
  return invoke('get_review_state', { cardId });
}

export const getReviewStateQuery = (cardId: string) =>
  queryOptions({ queryKey: reviewKeys.card(cardId), queryFn: () => getReviewState(cardId) });

export function useGetReviewState(cardId: string) {
  return useQuery(getReviewStateQuery(cardId));
}

export function setReviewSuspended(cardId: string, suspended: boolean): Promise<ReviewState> {
  return invoke('set_review_suspended', { cardId, suspended });
}

/** A suspended card leaves the due lists, the stats, the decks and its notebook's due count. */
export const setReviewSuspendedOptions = (
  qc: QueryClient,
  cardId: string,
  callbacks: MutationCallbacks<ReviewState, boolean> = {},
) =>
  mutationWith(
    qc,
    callbacks,
    {
      write: (state) => qc.setQueryData(reviewKeys.card(cardId), state),
      refresh: () => [reviewKeys.allDue, reviewKeys.stats, reviewKeys.tagDecks, notebookKeys.list()],
    },
    (suspended) => setReviewSuspended(cardId, suspended),
  );

export function useSetReviewSuspended(cardId: string, callbacks?: MutationCallbacks<ReviewState, boolean>) {
  return useMutation(setReviewSuspendedOptions(useQueryClient(), cardId, callbacks));
}

export interface ReviewScope {
  notebookId?: string | null;
  tagId?: string | null;
}

export function listDueCards({ notebookId = null, tagId = null }: ReviewScope = {}): Promise<DueCard[]> {
  return invoke('list_due_cards', { notebookId, tagId });
}

export const listDueCardsQuery = (scope: ReviewScope = {}) =>
  queryOptions({ queryKey: reviewKeys.due(scope), queryFn: () => listDueCards(scope), refetchOnMount: 'always' });

export function useListDueCards(scope: ReviewScope = {}) {
  return useQuery(listDueCardsQuery(scope));
}

export function listTagDecks(): Promise<TagDeck[]> {
  return invoke('list_tag_decks');
}

export const listTagDecksQuery = () =>
  queryOptions({ queryKey: reviewKeys.tagDecks, queryFn: listTagDecks, refetchOnMount: 'always' });

export function useListTagDecks() {
  return useQuery(listTagDecksQuery());
}

export function reviewStats(): Promise<ReviewStats> {
  return invoke('review_stats');
}

export const reviewStatsQuery = () =>
  queryOptions({ queryKey: reviewKeys.stats, queryFn: reviewStats, refetchOnMount: 'always' });

export function useReviewStats() {
  return useQuery(reviewStatsQuery());
}

export interface ReviewAnswer {
  cardId: string;
  outcome: ReviewOutcome;
}

/** Resolves with the id of the new review log. */
export function applyReview(answer: ReviewAnswer): Promise<string> {
  return invoke('apply_review', { ...answer });
}

/** What a rating or its undo changes beside the card's state: the counts on the start screen. */
const countsOfReview = () => [reviewKeys.stats, reviewKeys.tagDecks, notebookKeys.list()];

export const applyReviewOptions = (qc: QueryClient, callbacks: MutationCallbacks<string, ReviewAnswer> = {}) =>
  mutationWith(qc, callbacks, { refresh: countsOfReview }, applyReview);

export function useApplyReview(callbacks?: MutationCallbacks<string, ReviewAnswer>) {
  return useMutation(applyReviewOptions(useQueryClient(), callbacks));
}

export interface ReviewRevert {
  cardId: string;
  previous: ReviewSnapshot;
  logId: string;
}

export function revertReview(revert: ReviewRevert): Promise<null> {
  return invoke('revert_review', { ...revert });
}

export const revertReviewOptions = (qc: QueryClient, callbacks: MutationCallbacks<null, ReviewRevert> = {}) =>
  mutationWith(qc, callbacks, { refresh: countsOfReview }, revertReview);

export function useRevertReview(callbacks?: MutationCallbacks<null, ReviewRevert>) {
  return useMutation(revertReviewOptions(useQueryClient(), callbacks));
}

/** The `previous` argument of `revert_review`, taken from a review state. */
export function toReviewSnapshot(state: ReviewState): ReviewSnapshot {
  const { state: s, due, stability, difficulty, reps, lapses, lastReview } = state;
  return { state: s, due, stability, difficulty, reps, lapses, lastReview };
}
