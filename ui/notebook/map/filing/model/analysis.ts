// Which loose excerpt cards belong to which chapter of their book, which chapter groups already exist
// on the map, and the plan that files the cards into them.
import { readAnchor } from '../../../../books/anchor';
import type { Card, Chapter, SourceIndex } from '../../../../shell/bridge/types';
import { chapterGroupTitle } from './groupTitle';
import { breadthFirst } from '../../model/tree';

export type MissingChapterReason = 'unread' | 'no-text' | 'no-chapters';

export type ChaptersByDocument = ReadonlyMap<string, readonly Chapter[]>;

export interface ChapterGroup {
  key: string;
  group: Card;
  /** Its direct children. */
  rootIds: string[];
  /** All its descendants, breadth-first. */
  memberIds: string[];
}

export interface ChapterBucketDraft {
  documentId: string;
  heading: string;
  ord: number;
  cards: Card[];
}

export interface ChapterBucket extends ChapterBucketDraft {
  key: string;
  /** The group to file into, or null for a new group. */
  destination: ChapterGroup | null;
  /** The title a new group gets, already short enough for the store. */
  groupTitle: string;
}

export interface Duplicate {
  key: string;
  canonical: ChapterGroup;
  duplicate: ChapterGroup;
}

export interface FilingPlan {
  buckets: ChapterBucket[];
  duplicates: Duplicate[];
  /** Cards in all buckets. */
  cardCount: number;
  /** Candidates that got no bucket. */
  unplaced: number;
  /** One message per book without chapters, in book order. */
  problems: string[];
}

/** Whitespace runs folded to one blank, trimmed, lower-cased. */
export const normalizeHeading = (text: string): string => text.replace(/\s+/g, ' ').trim().toLowerCase();

export const chapterKey = (documentId: string, ord: number): string => `${documentId}\u0000${ord}`;

/** The page of cards without a PDF anchor when cards are ordered by page: after every page. */
const afterAllPages = Number.MAX_SAFE_INTEGER;

/**
 * A PDF card's chapter is the last one starting at or before its page (none before the first
 * chapter); an EPUB card's is the first whose heading matches its contents label.
 */
export function chapterForCard(card: Pick<Card, 'anchor'>, chapters: readonly Chapter[]): Chapter | null {
  const anchor = readAnchor(card);
  if (anchor?.kind === 'pdf') {
    let found: Chapter | null = null;
    for (const chapter of chapters) {
      if (chapter.pageStart > anchor.page) break;
      found = chapter;
    }
    return found;
  }
  if (anchor?.kind === 'epub' && anchor.label !== undefined) {
    const label = normalizeHeading(anchor.label);
    return chapters.find((c) => normalizeHeading(c.heading) === label) ?? null;
  }
  return null;
}

/** The card's chapter key and heading, or null when it has no document or no chapter. */
function cardChapter(card: Card, chaptersByDocument: ChaptersByDocument): { key: string; heading: string } | null {
  if (card.documentId === null) return null;
  const chapter = chapterForCard(card, chaptersByDocument.get(card.documentId) ?? []);
  return chapter ? { key: chapterKey(card.documentId, chapter.ord), heading: chapter.heading } : null;
}

/** Children lists over the whole card list, whatever the parent's own state. */
function childrenOf(cards: readonly Card[]): Map<string, Card[]> {
  const children = new Map<string, Card[]>();
  for (const card of cards) {
    if (card.parentCardId === null) continue;
    let list = children.get(card.parentCardId);
    if (!list) children.set(card.parentCardId, (list = []));
    list.push(card);
  }
  return children;
}

const endsWithHeading = (title: string, heading: string) => title === heading || title.endsWith(` — ${heading}`);

/**
 * Root-level groups whose members all fall into one chapter and whose title names it, by chapter key
 * in the order the first group of each key was met; each list fullest first, then oldest.
 */
export function existingChapterGroups(cards: readonly Card[], chaptersByDocument: ChaptersByDocument): Map<string, ChapterGroup[]> {
  const children = childrenOf(cards);
  const groups = new Map<string, ChapterGroup[]>();
  for (const group of cards) {
    if (!group.isGroup || group.parentCardId !== null) continue;
    const members = breadthFirst(group.id, children);
    const headings = new Map<string, string>();
    for (const member of members) {
      const chapter = cardChapter(member, chaptersByDocument);
      if (chapter && !headings.has(chapter.key)) headings.set(chapter.key, chapter.heading);
    }
    if (headings.size !== 1) continue;
    const [key, heading] = [...headings][0]!;
    const wanted = normalizeHeading(heading);
    if (wanted === '' || !endsWithHeading(normalizeHeading(group.displayTitle ?? ''), wanted)) continue;
    let list = groups.get(key);
    if (!list) groups.set(key, (list = []));
    list.push({
      key,
      group,
      rootIds: (children.get(group.id) ?? []).map((c) => c.id),
      memberIds: members.map((m) => m.id),
    });
  }
  for (const list of groups.values()) {
    list.sort(
      (a, b) =>
        b.memberIds.length - a.memberIds.length ||
        a.group.createdAt - b.group.createdAt ||
        a.group.id.localeCompare(b.group.id),
    );
  }
  return groups;
}

const cardPage = (card: Card): number => {
  const anchor = readAnchor(card);
  return anchor?.kind === 'pdf' ? anchor.page : afterAllPages;
};

/**
 * The candidates with a chapter, one bucket per chapter: books in the order of their first filed card,
 * chapters by `ord`, cards by page and then age.
 */
export function chapterBuckets(candidates: readonly Card[], chaptersByDocument: ChaptersByDocument): ChapterBucketDraft[] {
  const buckets = new Map<string, ChapterBucketDraft>();
  const bookOrder = new Map<string, number>();
  for (const card of candidates) {
    if (card.documentId === null) continue;
    const chapter = chapterForCard(card, chaptersByDocument.get(card.documentId) ?? []);
    if (!chapter) continue;
    const key = chapterKey(card.documentId, chapter.ord);
    let bucket = buckets.get(key);
    if (!bucket) {
      buckets.set(key, (bucket = { documentId: card.documentId, heading: chapter.heading, ord: chapter.ord, cards: [] }));
    }
    if (!bookOrder.has(card.documentId)) bookOrder.set(card.documentId, bookOrder.size);
    bucket.cards.push(card);
  }
  const list = [...buckets.values()];
  for (const bucket of list) bucket.cards.sort((a, b) => cardPage(a) - cardPage(b) || a.createdAt - b.createdAt);
  list.sort((a, b) => bookOrder.get(a.documentId)! - bookOrder.get(b.documentId)! || a.ord - b.ord);
  return list;
}

export function missingChapterReason(state: SourceIndex | null | undefined, chapters: readonly Chapter[]): MissingChapterReason | null {
  if (chapters.length > 0) return null;
  if (!state || state.contentIndexedAt === null) return 'unread';
  if (state.chunks === 0) return 'no-text';
  return 'no-chapters';
}

const problemTexts: Record<MissingChapterReason, string> = {
  unread: ' — not read yet, so its chapters are unknown. Open it once and try again.',
  'no-text': ' — no text could be extracted. A scan needs OCR before anything can read it.',
  'no-chapters': ' — no chapters: the PDF carries no outline, or the book declares no headings.',
};

export const chapterProblemMessage = (bookName: string, reason: MissingChapterReason): string => bookName + problemTexts[reason];

/** The distinct documents of the cards, in order of first appearance. */
export function bookIds(cards: readonly Card[]): string[] {
  const ids = new Set<string>();
  for (const card of cards) if (card.documentId !== null) ids.add(card.documentId);
  return [...ids];
}

export interface FilingInput {
  /** The notebook's full live card list: structure and existing groups are judged on it. */
  allCards: readonly Card[];
  /** The cards the canvas shows in its scope; the candidates come from these. */
  scopeCards: readonly Card[];
  chapters: ChaptersByDocument;
  indexStates: readonly SourceIndex[];
  /** Titles from the library's document list. */
  documentTitles: ReadonlyMap<string, string>;
}

/** Loose cards in scope: not groups, at the root and without children among all cards. */
export function filingCandidates(scopeCards: readonly Card[], allCards: readonly Card[]): Card[] {
  const parents = new Set<string>();
  for (const card of allCards) if (card.parentCardId !== null) parents.add(card.parentCardId);
  return scopeCards.filter((c) => !c.isGroup && c.parentCardId === null && !parents.has(c.id));
}

export function filingPlan(input: FilingInput): FilingPlan {
  const { allCards, chapters } = input;
  const candidates = filingCandidates(input.scopeCards, allCards);
  const books = bookIds(allCards);
  const states = new Map(input.indexStates.map((s) => [s.documentId, s]));
  const bookTitle = (id: string): string | null => input.documentTitles.get(id) ?? states.get(id)?.title ?? null;

  const problems: string[] = [];
  for (const id of books) {
    const reason = missingChapterReason(states.get(id), chapters.get(id) ?? []);
    if (reason) problems.push(chapterProblemMessage(bookTitle(id) ?? 'This book', reason));
  }

  const existing = existingChapterGroups(allCards, chapters);
  const showBook = books.length >= 2;
  const buckets = chapterBuckets(
    candidates.filter((c) => c.documentId !== null),
    chapters,
  ).map((draft): ChapterBucket => {
    const key = chapterKey(draft.documentId, draft.ord);
    return {
      ...draft,
      key,
      destination: existing.get(key)?.[0] ?? null,
      groupTitle: chapterGroupTitle(showBook ? bookTitle(draft.documentId) : null, draft.heading),
    };
  });

  const duplicates: Duplicate[] = [];
  for (const [key, list] of existing) {
    for (const duplicate of list.slice(1)) duplicates.push({ key, canonical: list[0]!, duplicate });
  }
  const cardCount = buckets.reduce((sum, b) => sum + b.cards.length, 0);
  return { buckets, duplicates, cardCount, unplaced: candidates.length - cardCount, problems };
}

/** Whether the plan has any candidate or duplicate; without either the dialog is not opened. */
export const planHasCandidates = (plan: FilingPlan): boolean => plan.cardCount + plan.unplaced > 0 || plan.duplicates.length > 0;

/** Whether applying the plan would change anything. */
export const planHasWork = (plan: FilingPlan): boolean => plan.cardCount > 0 || plan.duplicates.length > 0;
