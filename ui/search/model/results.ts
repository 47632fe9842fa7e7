import type { ContentHit, Document, SearchHit } from '../../shell/bridge/types';

export const PAGE_HITS_SHOWN = 50;
export const CARD_HITS_SHOWN = 30;
export const MIN_QUERY = 2;
export const TYPING_PAUSE_MS = 250;

export interface Shown<T> {
  hits: T[];
  /** More came back than can be shown. */
  more: boolean;
}

/** The first `shown` hits, then the filter; the filter works on what was fetched. */
export function cutAndFilter<T>(hits: readonly T[], shown: number, keep: (hit: T) => boolean): Shown<T> {
  return { hits: hits.slice(0, shown).filter(keep), more: hits.length > shown };
}

export const pageHitsShown = (hits: readonly ContentHit[], documentId: string | null) =>
  cutAndFilter(hits, PAGE_HITS_SHOWN, (h) => documentId === null || h.documentId === documentId);

export const cardHitsShown = (hits: readonly SearchHit[], notebookId: string | null) =>
  cutAndFilter(hits, CARD_HITS_SHOWN, (h) => notebookId === null || h.card.notebookId === notebookId);

/**
 * The words a page hit found: the first run of marked words of its snippet, the marks joined
 * by the white space between them ("" when nothing is marked).
 */
export function markedWords(snippet: string): string {
  const run = /\[mark\](.*?)\[\/mark\](?:\s*\[mark\](.*?)\[\/mark\])*/.exec(snippet);
  if (!run) return '';
  return [...run[0].matchAll(/\[mark\](.*?)\[\/mark\]/g)].map((m) => m[1]!.trim()).filter((w) => w !== '').join(' ');
}

export interface HitGroup {
  documentId: string;
  title: string;
  hits: ContentHit[];
}

/** Page hits by document in order of first appearance, each group in rank order. */
export function groupByDocument(hits: readonly ContentHit[]): HitGroup[] {
  const groups = new Map<string, HitGroup>();
  for (const hit of hits) {
    let group = groups.get(hit.documentId);
    if (!group) groups.set(hit.documentId, (group = { documentId: hit.documentId, title: hit.title, hits: [] }));
    group.hits.push(hit);
  }
  return [...groups.values()];
}

/** The bracketed count after a tab's label. */
export function countBadge(shown: Shown<unknown>): string {
  return `(${shown.hits.length}${shown.more ? '+' : ''})`;
}

export interface SourceCounts {
  total: number;
  searchable: number;
  unindexed: number;
}

export function sourceCounts(documents: readonly Document[]): SourceCounts {
  const searchable = documents.filter((d) => d.contentIndexedAt !== null).length;
  return { total: documents.length, searchable, unindexed: documents.length - searchable };
}

export function noPageMatches(counts: SourceCounts): string {
  return counts.unindexed > 0
    ? `No matches in ${counts.searchable} indexed sources. ${counts.unindexed} sources are not indexed yet.`
    : 'No matches in indexed document text';
}

export function narrowingNote(shown: number): string {
  return `Showing the ${shown} best matches — narrow the search to see further.`;
}
