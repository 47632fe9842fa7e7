import type { Document, Notebook } from '../../shell/bridge/types';

const clamp01 = (n: number) => Math.min(1, Math.max(0, n));

/** How far the reader got, 0..1, or null when unknown. */
export function readingProgress(doc: Pick<Document, 'readingPosition' | 'pageCount'>): number | null {
  if (doc.readingPosition === null) return null;
  let position: unknown;
  try {
    position = JSON.parse(doc.readingPosition);
  } catch {
    return null;
  }
  if (typeof position !== 'object' || position === null) return null;
  const p = position as Record<string, unknown>;
  if (p.kind === 'epub') {
    return typeof p.fraction === 'number' && Number.isFinite(p.fraction) ? clamp01(p.fraction) : null;
  }
  if (doc.pageCount === null || !(doc.pageCount > 0)) return null;
  const page = typeof p.page === 'number' ? p.page : NaN;
  const offset = typeof p.offset === 'number' ? p.offset : 0;
  const value = (page + offset - 1) / doc.pageCount;
  return Number.isFinite(value) ? clamp01(value) : null;
}

export function documentSizeLabel(doc: Pick<Document, 'kind' | 'pageCount'>): string | undefined {
  const count = doc.pageCount;
  if (count === null || !(count > 0)) return doc.kind === 'epub' ? 'EPUB' : undefined;
  if (doc.kind === 'pdf') return `${count} p.`;
  return `${count} ch${count === 1 ? '.' : 's.'}`;
}

/**
 * Title order: one fixed collation, ignoring case and accents, with digit runs compared as numbers.
 * The engine's default locale follows the system's (under a C locale it is the POSIX variant,
 * which puts every capital before every small letter), so it is never used here.
 */
const titleCollator = new Intl.Collator('en', { sensitivity: 'base', numeric: true });
const compareTitles = (a: string, b: string) => titleCollator.compare(a, b);

/** A stable sort: ties keep the input order. */
function stableSort<T>(items: T[], compare: (a: T, b: T) => number): T[] {
  return items
    .map((item, index) => ({ item, index }))
    .sort((a, b) => compare(a.item, b.item) || a.index - b.index)
    .map(({ item }) => item);
}

export function filterAndSortDocuments(documents: Document[], query: string, sort: string): Document[] {
  const q = query.trim().toLowerCase();
  const kept = q
    ? documents.filter((d) => d.title.toLowerCase().includes(q) || (d.authors ?? '').toLowerCase().includes(q))
    : [...documents];
  switch (sort) {
    case 'title':
      return stableSort(kept, (a, b) => compareTitles(a.title, b.title));
    case 'added':
      return stableSort(kept, (a, b) => b.addedAt - a.addedAt);
    case 'progress':
      return stableSort(kept, (a, b) => (readingProgress(a) ?? 1.5) - (readingProgress(b) ?? 1.5));
    default:
      return stableSort(kept, (a, b) => (b.lastOpenedAt ?? 0) - (a.lastOpenedAt ?? 0));
  }
}

export function sortNotebooks(notebooks: Notebook[], query: string, sort: string): Notebook[] {
  const q = query.trim().toLowerCase();
  const kept = q ? notebooks.filter((n) => n.title.toLowerCase().includes(q)) : [...notebooks];
  switch (sort) {
    case 'title':
      return stableSort(kept, (a, b) => compareTitles(a.title, b.title));
    case 'due':
      return stableSort(kept, (a, b) => b.dueCount - a.dueCount || b.modifiedAt - a.modifiedAt);
    case 'cards':
      return stableSort(kept, (a, b) => b.cardCount - a.cardCount || compareTitles(a.title, b.title));
    default:
      return stableSort(kept, (a, b) => b.modifiedAt - a.modifiedAt);
  }
}

/** The most recently opened document, or undefined when none was ever opened. */
export function continueCandidate(documents: Document[]): Document | undefined {
  let best: Document | undefined;
  for (const d of documents) {
    if (d.lastOpenedAt !== null && (best === undefined || d.lastOpenedAt > (best.lastOpenedAt ?? 0))) best = d;
  }
  return best;
}

export const plural = (count: number, one: string, many: string) => `${count} ${count === 1 ? one : many}`;
