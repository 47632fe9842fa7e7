// Deleting a card from a reader, with undo: from the notice, or with the undo key while the reader is
// the whole view. A restore brings back the card's children and, if it was selected, the selection.
import { useRef, useState } from 'react';
import { toast } from '../../kit/components/Notices';
import { errorText } from '../../kit/model/errorText';
import { useDeleteCard, useRestoreCard } from '../../shell/bridge/cards';
import type { Card } from '../../shell/bridge/types';
import type { PaneView } from '../model/layout';
import { type DeletedCardRecord, deletedCardRecord, readerUndoApplies } from '../model/workspace';

export function useCardDeleteUndo(
  notebookId: string,
  liveCards: Card[],
  selectedCardId: string | null,
  select: (id: string | null) => void,
  effective: PaneView,
) {
  const deleteCard = useDeleteCard(notebookId);
  const restoreCard = useRestoreCard(notebookId);
  const [pendingDelete, setPendingDelete] = useState<DeletedCardRecord | null>(null);
  const restoring = useRef(new Set<string>());

  const restore = (record: DeletedCardRecord) => {
    if (restoring.current.has(record.id)) return;
    restoring.current.add(record.id);
    restoreCard.mutate(
      { id: record.id, childIds: record.childIds },
      {
        onSuccess: () => {
          setPendingDelete((p) => (p?.id === record.id ? null : p));
          if (record.reselect) select(record.id);
        },
        onError: (e) => toast.error(`Could not restore: ${errorText(e)}`),
        onSettled: () => restoring.current.delete(record.id),
      },
    );
  };

  const onDeleteCard = (card: Card) => {
    const record = deletedCardRecord(card, liveCards, selectedCardId);
    if (record.reselect) select(null);
    deleteCard.mutate(card.id, {
      onSuccess: () => {
        setPendingDelete(record);
        toast.success('Card deleted', {
          description: readerUndoApplies(effective) ? 'Press Ctrl+Z to restore' : undefined,
          action: { label: 'Undo', onClick: () => restore(record) },
        });
      },
      onError: (e) => {
        toast.error(`Could not delete: ${errorText(e)}`);
        if (record.reselect) select(card.id);
      },
    });
  };

  return { pendingDelete, restore, onDeleteCard };
}
