// Operations on the session queue; each returns a new list and leaves its input as it was.
import type { DueCard } from '../../shell/bridge/types';

/** The first `limit` entries when the limit is above 0, else all of them. */
export function limitQueue<T>(queue: readonly T[], limit: number): T[] {
  return limit > 0 ? queue.slice(0, limit) : [...queue];
}

/** Moves the first entry to the end; a queue of 0 or 1 entries comes back as it was. */
export function rotateQueue<T>(queue: readonly T[]): T[] {
  const [first, ...rest] = queue;
  return first === undefined || rest.length === 0 ? [...queue] : [...rest, first];
}

/** The entry followed by the queue. */
export function requeueFirst<T>(queue: readonly T[], entry: T): T[] {
  return [entry, ...queue];
}

/** The queue without the entry of that card. */
export function withoutCard(queue: readonly DueCard[], cardId: string): DueCard[] {
  return queue.filter((e) => e.card.id !== cardId);
}

/** The saved card ids, in their order, as entries of the due list; ids no longer due are dropped. */
export function resumeQueue(due: readonly DueCard[], cardIds: readonly string[]): DueCard[] {
  const byId = new Map(due.map((e) => [e.card.id, e]));
  return cardIds.flatMap((id) => byId.get(id) ?? []);
}
