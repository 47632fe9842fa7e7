// Texts and figures of the Review screen, apart from the components that show them.
import { truncateWords } from '../../kit/model/truncateWords';
import { parseAnchor } from '../../books/anchor';
import type { Card, Document, Notebook, TagDeck } from '../../shell/bridge/types';
import type { Scope } from './sessionStore';

export function scopeLabel(scope: Scope, notebooks: readonly Pick<Notebook, 'id' | 'title'>[], decks: readonly TagDeck[]): string {
  if (scope.tagId !== null) return `#${decks.find((d) => d.tagId === scope.tagId)?.name ?? 'tag'}`;
  if (scope.notebookId !== null) return notebooks.find((n) => n.id === scope.notebookId)?.title ?? 'Notebook';
  return 'All notebooks';
}

/** The book and place a card came from, or null when its document is not known. */
export function sourceLine(card: Pick<Card, 'documentId' | 'anchor'>, documents: readonly Pick<Document, 'id' | 'title'>[]): string | null {
  const doc = documents.find((d) => d.id === card.documentId);
  if (!doc) return null;
  const title = truncateWords(doc.title, 64);
  const anchor = parseAnchor(card);
  if (typeof anchor !== 'object' || anchor === null || Array.isArray(anchor)) return title;
  if (anchor.kind === 'pdf' && typeof anchor.page === 'number') return `${title} · p. ${anchor.page}`;
  if (anchor.kind === 'epub' && typeof anchor.label === 'string' && anchor.label !== '') return `${title} · ${anchor.label}`;
  return title;
}

const SENTENCE_END = /[.!?…](?=\s|$)/;

/** The opening words of an excerpt, up to its first sentence when that is long enough. */
export function excerptCue(text: string | null, limit = 14): string | null {
  const clean = (text ?? '').trim().replace(/\s+/g, ' ');
  if (clean === '') return null;
  const words = clean.split(' ');
  const head = words.slice(0, limit).join(' ');
  const end = SENTENCE_END.exec(head);
  if (end) {
    const candidate = head.slice(0, end.index + 1);
    if (candidate.split(' ').length >= 4) return candidate === clean ? candidate : `${candidate} …`;
  }
  return words.length > limit ? `${head} …` : head;
}

export interface ForecastBar {
  label: string;
  count: number;
  ratio: number;
}

const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];

/** Seven bars from today, each with its share of the busiest day. */
export function forecastBars(forecast: readonly number[], today: Date): ForecastBar[] {
  const counts = Array.from({ length: 7 }, (_, i) => forecast[i] ?? 0);
  const max = Math.max(0, ...counts);
  return counts.map((count, i) => {
    const day = new Date(today.getFullYear(), today.getMonth(), today.getDate() + i);
    return { label: i === 0 ? 'Today' : (WEEKDAYS[day.getDay()] ?? ''), count, ratio: max > 0 ? count / max : 0 };
  });
}

export function forecastSummary(forecast: readonly number[]): string {
  const total = forecast.reduce((sum, n) => sum + n, 0);
  if (total === 0) return 'Nothing scheduled this week';
  return `${forecast[1] ?? 0} due tomorrow · ${total} over the next 7 days`;
}

/** Height in pixels of a forecast bar. */
export const barHeight = (ratio: number) => 6 + 46 * ratio;
