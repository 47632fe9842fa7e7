import { useCallback, useState } from 'react';
import type { ScreenPoint } from '../../cards/components/CardPopover';
import type { Card } from '../../shell/bridge/types';

export interface CardEditorState {
  card: Card;
  at: ScreenPoint;
}

/**
 * The reader's card editor, {card, point}: it holds the card itself, so it opens for a card the shown
 * (tag-filtered) cards leave out, and shows that card's latest version while the shown cards hold it.
 */
export function useCardEditor(cards: readonly Card[]) {
  const [state, setState] = useState<CardEditorState | null>(null);
  const open = useCallback((card: Card, at: ScreenPoint) => setState({ card, at }), []);
  const close = useCallback(() => setState(null), []);
  const editor = state && { card: cards.find((c) => c.id === state.card.id) ?? state.card, at: state.at };
  return { editor, open, close };
}
