// Which highlights an EPUB shows for the cards of its document, and which cards a highlight stands for.
import type { Card } from '../../../shell/bridge/types';
import { isMarkerColor, type MarkerColor } from '../../../kit/model/markers';
import { epubCfi, readAnchor } from '../../../books/anchor';

export const HIGHLIGHT_HEX: Record<MarkerColor, string> = {
  yellow: '#F9E27D',
  coral: '#F6A28E',
  blue: '#9CC7E8',
  green: '#A8D8A0',
  purple: '#C9B3E3',
};

export const cardCfi = (card: Card): string | null => epubCfi(readAnchor(card));

/** The locations to paint, in card order, each once. */
export function highlightCfis(cards: readonly Card[]): string[] {
  const seen = new Set<string>();
  for (const card of cards) {
    const cfi = cardCfi(card);
    if (cfi !== null) seen.add(cfi);
  }
  return [...seen];
}

/** Every card whose anchor is at `cfi`, in card order: a highlight shared by several cards offers each. */
export const cardsAtCfi = (cards: readonly Card[], cfi: string): Card[] => cards.filter((card) => cardCfi(card) === cfi);

/** The paint colour of a location: the first card there gives it, yellow without one. */
export function highlightColor(cards: readonly Card[], cfi: string): string {
  const color = cardsAtCfi(cards, cfi)[0]?.color;
  return HIGHLIGHT_HEX[isMarkerColor(color) ? color : 'yellow'];
}

/** The change from the painted set to the wanted one: every wanted location is (re)added. */
export function annotationChanges(painted: ReadonlySet<string>, wanted: readonly string[]): { add: string[]; remove: string[] } {
  const keep = new Set(wanted);
  return { add: [...wanted], remove: [...painted].filter((cfi) => !keep.has(cfi)) };
}

