import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { Card } from '../../shell/bridge/types';
import { useCardEditor } from './useCardEditor';

const card = (id: string, color: string) => ({ id, color, displayTitle: id }) as Card;

describe('the reader card editor', () => {
  it.each([
    { name: 'a card the tag filter hides', shown: [card('other', 'yellow')], want: 'yellow', wantId: 'new' },
    { name: 'a shown card, at its latest version', shown: [card('new', 'blue')], want: 'blue', wantId: 'new' },
  ])('opens for $name', ({ shown, want, wantId }) => {
    const { result } = renderHook(({ cards }) => useCardEditor(cards), { initialProps: { cards: shown } });
    act(() => result.current.open(card('new', 'yellow'), { x: 3, y: 4 }));
    expect(result.current.editor?.card.id).toBe(wantId);
    expect(result.current.editor?.card.color).toBe(want);
    expect(result.current.editor?.at).toEqual({ x: 3, y: 4 });
    act(() => result.current.close());
    expect(result.current.editor).toBeNull();
  });
});
