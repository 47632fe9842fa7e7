// Due-list entries for the review tests.
import type { Card, DueCard } from '../../shell/bridge/types';
import { makeCard } from '../../testSupport/cards';

export function dueCard(id: string, over: Partial<Card> = {}, due = 1_000): DueCard {
  return {
    card: makeCard({ id, notebookId: 'nb-1', excerptText: `Excerpt of ${id}.`, ...over }),
    review: { cardId: id, state: 2, due, stability: 3, difficulty: 5, reps: 2, lapses: 0, lastReview: due - 86_400_000, suspended: false },
  };
}
