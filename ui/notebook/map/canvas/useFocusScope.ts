// The map's selection and focus scope. The canvas tells its own selections from those made elsewhere
// (which the camera follows), and a focus scope ends when its card goes or the selection leaves it.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { Card } from '../../../shell/bridge/types';
import { inScope } from '../model/edits';
import type { PendingFit } from './useMapCamera';

export function useFocusScope(
  allCards: Card[],
  selectedCardId: string | null,
  onSelectCard: (id: string | null) => void,
  requestFit: (kind: Exclude<PendingFit, null>) => void,
) {
  const [focusId, setFocusId] = useState<string | null>(null);
  const ownSelection = useRef<string | null>(null);

  const selectOwn = useCallback(
    (id: string | null) => {
      ownSelection.current = id;
      onSelectCard(id);
    },
    [onSelectCard],
  );
  /** Enters (or with null leaves) a focus scope; the camera fits the new scope. */
  const focusBranch = useCallback(
    (id: string | null) => {
      setFocusId(id);
      requestFit('focus');
    },
    [requestFit],
  );
  const liveFocus = focusId !== null && allCards.some((c) => c.id === focusId) ? focusId : null;

  // With nothing selected (a click on the empty pane) no own selection is marked, so the same card
  // selected again elsewhere is centred.
  useEffect(() => {
    if (selectedCardId === null) ownSelection.current = null;
  }, [selectedCardId]);
  useEffect(() => {
    if (focusId !== null && liveFocus === null) setFocusId(null);
  }, [focusId, liveFocus]);
  useEffect(() => {
    if (liveFocus !== null && selectedCardId !== null && !inScope(allCards, liveFocus, selectedCardId)) focusBranch(null);
  }, [liveFocus, selectedCardId, allCards, focusBranch]);

  return { liveFocus, setFocusId, selectOwn, focusBranch, ownSelection };
}
