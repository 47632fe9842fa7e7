import { useState } from 'react';
import { Button } from '../../kit/components/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../kit/components/Dialog';
import { Input, Textarea } from '../../kit/components/Input';
import { toast } from '../../kit/components/Notices';
import { useUpdateCard } from '../../shell/bridge/cards';
import { useSetReviewSuspended } from '../../shell/bridge/review';
import type { Card } from '../../shell/bridge/types';
import { errorText } from '../model/errors';

export interface ReviewCardEditDialogProps {
  card: Card;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onSaved: (card: Card) => void;
  onSuspended: (cardId: string) => void;
  /** Where the focus goes once the dialog closed, instead of back to the button that opened it. */
  onCloseFocus: () => void;
}

/**
 * Edits the prompt of the card under review. Mount it with the card's id as key: what was typed
 * stays while the same card is shown, and starts afresh for the next one.
 */
export function ReviewCardEditDialog({ card, open, onOpenChange, onSaved, onSuspended, onCloseFocus }: ReviewCardEditDialogProps) {
  const [title, setTitle] = useState(card.displayTitle ?? '');
  const [note, setNote] = useState(card.noteMd ?? '');
  const save = useUpdateCard(card.notebookId, {
    onSuccess: (saved) => {
      onSaved(saved);
      onOpenChange(false);
    },
    onError: (error) => toast.error(`Could not save the card: ${errorText(error)}`),
  });
  const suspend = useSetReviewSuspended(card.id, {
    onSuccess: () => {
      onOpenChange(false);
      onSuspended(card.id);
    },
    onError: (error) => toast.error(`Could not update review: ${errorText(error)}`),
  });
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent
        className="review-edit"
        onOpenAutoFocus={(e) => e.preventDefault()}
        onCloseAutoFocus={(e) => {
          e.preventDefault();
          onCloseFocus();
        }}
      >
        <DialogHeader>
          <DialogTitle>Edit this card</DialogTitle>
          <DialogDescription>The excerpt stays as it was captured; the prompt is yours to sharpen.</DialogDescription>
        </DialogHeader>
        <form
          className="review-edit-form"
          onSubmit={(e) => {
            e.preventDefault();
            save.mutate({ id: card.id, displayTitle: title, noteMd: note });
          }}
        >
          <Input aria-label="Card title" placeholder="Card title (optional)" maxLength={160} value={title} onChange={(e) => setTitle(e.target.value)} />
          <Textarea
            aria-label="Card note"
            placeholder="Note… (Markdown: **bold**, - list)"
            rows={5}
            autoFocus
            value={note}
            onChange={(e) => setNote(e.target.value)}
          />
          <DialogFooter className="review-edit-footer">
            <Button
              type="button"
              variant="ghost"
              className="review-edit-suspend"
              title="Take this card out of review; the card editor can add it back"
              disabled={suspend.isPending}
              onClick={() => suspend.mutate(true)}
            >
              Suspend
            </Button>
            <Button type="button" variant="outline" onClick={() => onOpenChange(false)}>
              Cancel
            </Button>
            <Button type="submit" disabled={save.isPending}>
              Save
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
