// What the workspace page derives from its cards and keys: the header tag filter, the record of
// a card deleted from a reader, the jumps that wait for a reader and the page's keys.
import type { Card, CardTag, Document } from '../../shell/bridge/types';
import type { PaneView } from './layout';
import { truncateWords } from '../../kit/model/truncateWords';

export interface HeaderTag {
  tagId: string;
  name: string;
}

/** The distinct tags of the card-tag list, in the order they first appear. */
export function headerTags(cardTags: readonly CardTag[]): HeaderTag[] {
  const seen = new Set<string>();
  const tags: HeaderTag[] = [];
  for (const { tagId, name } of cardTags) {
    if (seen.has(tagId)) continue;
    seen.add(tagId);
    tags.push({ tagId, name });
  }
  return tags;
}

/**
 * The filter still in force: a tag no card carries any more would hide every card with no way
 * back, so it lapses. While the tags are not loaded the chosen one is kept.
 */
export function liveTagFilter(chosen: string | null, cardTags: readonly CardTag[] | undefined): string | null {
  if (chosen === null || cardTags === undefined) return chosen;
  return cardTags.some((t) => t.tagId === chosen) ? chosen : null;
}

/** The cards that carry the tag, or all of them without a filter. */
export function cardsWithTag<T extends Pick<Card, 'id'>>(cards: readonly T[], cardTags: readonly CardTag[], tagId: string | null): T[] {
  if (tagId === null) return [...cards];
  const tagged = new Set(cardTags.filter((t) => t.tagId === tagId).map((t) => t.cardId));
  return cards.filter((c) => tagged.has(c.id));
}

export interface DeletedCardRecord {
  id: string;
  childIds: string[];
  reselect: boolean;
}

/** What restoring a deleted card needs, from the full live list (a filter may hide children). */
export function deletedCardRecord(card: Pick<Card, 'id'>, liveCards: readonly Card[], selectedCardId: string | null): DeletedCardRecord {
  return {
    id: card.id,
    childIds: liveCards.filter((c) => c.parentCardId === card.id && c.id !== card.id).map((c) => c.id),
    reselect: selectedCardId === card.id,
  };
}

/** A jump asked for one document, to run once that document's reader is there and the delay is over. */
export interface PendingJump<T> {
  documentId: string;
  target: T;
  due: number;
}

export const jumpDelayMs = 400;

export const pendingJump = <T>(documentId: string, target: T, now: number, delay = jumpDelayMs): PendingJump<T> => ({
  documentId,
  target,
  due: now + delay,
});

/** 'run' once the reader of the jump's document registered and the delay is over; else how long to wait. */
export function jumpState(
  jump: PendingJump<unknown>,
  registeredDocumentId: string | null,
  now: number,
): { kind: 'run' } | { kind: 'wait'; ms: number } | { kind: 'reader' } {
  if (now < jump.due) return { kind: 'wait', ms: jump.due - now };
  return registeredDocumentId === jump.documentId ? { kind: 'run' } : { kind: 'reader' };
}

export type WorkspaceKey = 'reader' | 'map' | 'split' | 'ask' | 'undo';

interface KeyLike {
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

const keyCodes: Record<string, Exclude<WorkspaceKey, 'undo'>> = {
  Digit1: 'reader',
  Digit2: 'map',
  Backslash: 'split',
  KeyJ: 'ask',
};

/** The page's key for an event, by physical key; Z counts only without Alt and Shift. */
export function workspaceKey(event: KeyLike): WorkspaceKey | null {
  if (!event.ctrlKey && !event.metaKey) return null;
  if (event.code === 'KeyZ') return event.altKey || event.shiftKey ? null : 'undo';
  return keyCodes[event.code] ?? null;
}

/** The reader's Ctrl+Z restores a deleted card only where the map's own undo is not shown. */
export const readerUndoApplies = (effective: PaneView): boolean => effective === 'reader';

const countOf = (count: number, one: string, many: string) => `${count} ${count === 1 ? one : many}`;

/** Authors and page count joined by " · ", else the kind in upper case. */
export function documentSubtitle(doc: Pick<Document, 'authors' | 'pageCount' | 'kind'>): string {
  const parts = [doc.authors?.trim() || null, doc.pageCount ? `${doc.pageCount} p.` : null].filter((p) => p !== null);
  return parts.length > 0 ? parts.join(' · ') : doc.kind.toUpperCase();
}

/** A source row's subtitle: the document's, its excerpts here and its reading progress when known. */
export function sourceRowSubtitle(doc: Pick<Document, 'authors' | 'pageCount' | 'kind'>, excerpts: number, progress: number | null): string {
  const parts = [documentSubtitle(doc)];
  if (excerpts > 0) parts.push(countOf(excerpts, 'excerpt', 'excerpts'));
  if (progress !== null) parts.push(`${Math.round(progress * 100)}%`);
  return parts.join(' · ');
}

/** The description of the notice after a source was removed, or undefined when it had no excerpts here. */
export const removedSourceDescription = (excerpts: number): string | undefined =>
  excerpts > 0 ? `${countOf(excerpts, 'excerpt', 'excerpts')} stayed — add the source back to jump to them again` : undefined;

/** The number of a notebook's cards per document. */
export function excerptCounts(cards: ReadonlyArray<Pick<Card, 'documentId'>>): Map<string, number> {
  const counts = new Map<string, number>();
  for (const { documentId } of cards) if (documentId !== null) counts.set(documentId, (counts.get(documentId) ?? 0) + 1);
  return counts;
}

/** A document's title in quotes, shortened, as the workspace's notices name it. */
export const quotedTitle = (title: string) => `“${truncateWords(title)}”`;
