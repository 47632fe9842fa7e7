import { anchorLocationLabel, anchorPage, readAnchor } from '../../books/anchor';
import type { Card, CardTag } from '../../shell/bridge/types';

/**
 * The absolute path of a card's area image, or null. Only a plain file name inside the images folder is
 * used: a stored name with a path separator or a dot segment is not followed.
 */
export function excerptImagePath(imagesDir: string | null, fileName: string | null): string | null {
  if (!imagesDir || !fileName || fileName === '.' || fileName === '..' || /[/\\]/.test(fileName)) return null;
  return `${imagesDir.replace(/\/+$/, '')}/${fileName}`;
}

/** The short location of a card: "p." and its page, an EPUB contents label or "EPUB", else "note". */
export const anchorLabel = (card: Pick<Card, 'anchor'>): string => anchorLocationLabel(readAnchor(card));

/** Cards in reading order: by PDF page (every other card late), then by creation. */
export function excerptOrder(cards: readonly Card[]): Card[] {
  const page = new Map(cards.map((c) => [c.id, anchorPage(readAnchor(c)) ?? Infinity]));
  return [...cards].sort((a, b) => page.get(a.id)! - page.get(b.id)! || a.createdAt - b.createdAt);
}

export interface ExcerptSection {
  documentId: string | null;
  title: string;
  cards: Card[];
}

export const unknownSourceTitle = 'Source not on this shelf';
export const notesTitle = 'Notes';

/**
 * Sections of the excerpt list, or null for a flat list (one source or none given). Known documents
 * come in the given order, then unknown sources, then cards without a source.
 */
export function excerptSections(cards: readonly Card[], documents?: ReadonlyArray<{ id: string; title: string }>): ExcerptSection[] | null {
  if (!documents || documents.length <= 1) return null;
  const ordered = excerptOrder(cards);
  const byDocument = new Map<string | null, Card[]>();
  for (const card of ordered) {
    let list = byDocument.get(card.documentId);
    if (!list) byDocument.set(card.documentId, (list = []));
    list.push(card);
  }
  const sections: ExcerptSection[] = [];
  const known = new Set<string>();
  for (const doc of documents) {
    known.add(doc.id);
    const list = byDocument.get(doc.id);
    if (list) sections.push({ documentId: doc.id, title: doc.title, cards: list });
  }
  for (const [documentId, list] of byDocument) {
    if (documentId !== null && !known.has(documentId)) sections.push({ documentId, title: unknownSourceTitle, cards: list });
  }
  const notes = byDocument.get(null);
  if (notes) sections.push({ documentId: null, title: notesTitle, cards: notes });
  return sections;
}

/** The selection once `removedId` is gone: kept when another item is selected, else its successor or the last. */
export function selectionAfterDelete(items: ReadonlyArray<{ id: string }>, removedId: string, currentId: string | null): string | null {
  if (currentId !== removedId) return currentId;
  const index = items.findIndex((i) => i.id === removedId);
  const remaining = items.filter((i) => i.id !== removedId);
  if (remaining.length === 0) return null;
  return (index >= 0 ? remaining[index] : undefined)?.id ?? remaining[remaining.length - 1]!.id;
}

export interface TagCount {
  name: string;
  count: number;
}

/** Tags by how many cards carry them, then by name. */
export function tagCounts(cardTags: readonly CardTag[]): TagCount[] {
  const counts = new Map<string, number>();
  for (const row of cardTags) counts.set(row.name, (counts.get(row.name) ?? 0) + 1);
  return [...counts]
    .map(([name, count]) => ({ name, count }))
    .sort((a, b) => b.count - a.count || a.name.localeCompare(b.name));
}

/** Tag names per card id. */
export function tagNamesByCard(cardTags: readonly CardTag[]): Map<string, string[]> {
  const names = new Map<string, string[]>();
  for (const row of cardTags) {
    let list = names.get(row.cardId);
    if (!list) names.set(row.cardId, (list = []));
    list.push(row.name);
  }
  return names;
}

/** Excerpts not yet organised: inbox cards that are not groups, in the given order. */
export const inboxCards = (cards: readonly Card[]): Card[] => cards.filter((c) => c.inInbox && !c.isGroup);

export interface EditedTexts {
  displayTitle: string;
  noteMd: string;
}

/** The texts as last committed: a card's own, null read as empty. */
export const committedTexts = (card: Pick<Card, 'displayTitle' | 'noteMd'>): EditedTexts => ({
  displayTitle: card.displayTitle ?? '',
  noteMd: card.noteMd ?? '',
});

/** Only the fields that differ from the last commit, as typed; null when nothing changed. */
export function changedTexts(committed: EditedTexts, typed: EditedTexts): Partial<EditedTexts> | null {
  const changes: Partial<EditedTexts> = {};
  if (typed.displayTitle !== committed.displayTitle) changes.displayTitle = typed.displayTitle;
  if (typed.noteMd !== committed.noteMd) changes.noteMd = typed.noteMd;
  return Object.keys(changes).length > 0 ? changes : null;
}
