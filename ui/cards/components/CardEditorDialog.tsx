import { type CSSProperties, type KeyboardEvent, useRef, useState } from 'react';
import { Button } from '../../kit/components/Button';
import { CloseIcon, TrashIcon } from '../../kit/components/icons';
import { Input, Textarea } from '../../kit/components/Input';
import { toast } from '../../kit/components/Notices';
import { Popover, PopoverContent } from '../../kit/components/Popover';
import { cn } from '../../kit/model/cn';
import { markerColors } from '../../kit/model/markers';
import { useListNotebookTags, useTagCard, useUntagCard } from '../../shell/bridge/cards';
import { useGetReviewState, useSetReviewSuspended } from '../../shell/bridge/review';
import type { Card } from '../../shell/bridge/types';
import { changedTexts, committedTexts, type EditedTexts } from '../model/cards';
import { PointAnchor, type ScreenPoint } from './CardPopover';
import { markerVar } from './MarkerDot';
import './cards.css';
import { errorText } from '../../kit/model/errorText';

export type CardEdit = Partial<EditedTexts> & { color?: string };

export interface CardEditorDialogProps {
  card: Card;
  notebookId: string;
  at: ScreenPoint;
  onSave: (changes: CardEdit) => void;
  onDelete: () => void;
  onClose: () => void;
}


/** Edits a card's title, note, tags, review inclusion and colour in a popover at a screen point. */
export function CardEditorDialog({ card, notebookId, at, onSave, onDelete, onClose }: CardEditorDialogProps) {
  const committed = useRef(committedTexts(card));
  const [texts, setTexts] = useState(committed.current);
  const typed = useRef(texts);
  typed.current = texts;

  const commit = () => {
    const changes = changedTexts(committed.current, typed.current);
    if (!changes) return;
    committed.current = { ...typed.current };
    onSave(changes);
  };

  return (
    <Popover
      open
      onOpenChange={(open) => {
        if (open) return;
        commit();
        onClose();
      }}
    >
      <PointAnchor at={at} />
      <PopoverContent className="card-editor" sideOffset={8} aria-label="Edit card">
        <Input
          aria-label="Card title"
          placeholder="Card title (optional)"
          maxLength={160}
          value={texts.displayTitle}
          onChange={(e) => setTexts((t) => ({ ...t, displayTitle: e.target.value }))}
          onBlur={commit}
        />
        {card.excerptText && (
          <p className="card-editor-excerpt" style={{ '--card-marker': markerVar(card.color) } as CSSProperties}>
            {card.excerptText}
          </p>
        )}
        <Textarea
          aria-label="Note"
          placeholder="Add a note… (Markdown: **bold**, - list)"
          rows={3}
          autoFocus
          value={texts.noteMd}
          onChange={(e) => setTexts((t) => ({ ...t, noteMd: e.target.value }))}
          onBlur={commit}
        />
        <CardTags cardId={card.id} notebookId={notebookId} />
        {!card.isGroup && <ReviewToggle cardId={card.id} />}
        <div className="card-editor-footer">
          <div className="card-editor-swatches" role="group" aria-label="Colour">
            {markerColors.map((color) => (
              <button
                key={color}
                type="button"
                className={cn('card-editor-swatch', card.color === color && 'is-current')}
                style={{ background: markerVar(color) }}
                aria-label={`${color} marker`}
                aria-pressed={card.color === color}
                onClick={() => onSave({ color })}
              />
            ))}
          </div>
          <Button variant="destructive" size="icon-sm" aria-label="Delete excerpt" title="Delete excerpt" onClick={onDelete}>
            <TrashIcon />
          </Button>
        </div>
      </PopoverContent>
    </Popover>
  );
}

function CardTags({ cardId, notebookId }: { cardId: string; notebookId: string }) {
  const tags = (useListNotebookTags(notebookId).data ?? []).filter((t) => t.cardId === cardId);
  const add = useTagCard(notebookId);
  const remove = useUntagCard(notebookId);
  const [draft, setDraft] = useState('');
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter' || draft.trim() === '') return;
    event.preventDefault();
    event.stopPropagation();
    add.mutate({ cardId, name: draft });
    setDraft('');
  };
  return (
    <div className="card-editor-tags">
      {tags.map((tag) => (
        <span key={tag.tagId} className="card-editor-tag">
          #{tag.name}
          <button
            type="button"
            aria-label={`Remove tag ${tag.name}`}
            onClick={() => remove.mutate({ cardId, tagId: tag.tagId })}
          >
            <CloseIcon width={10} height={10} />
          </button>
        </span>
      ))}
      <input
        className="card-editor-tag-field"
        aria-label="Add tag"
        placeholder="+ tag"
        value={draft}
        onChange={(e) => setDraft(e.target.value)}
        onKeyDown={onKeyDown}
      />
    </div>
  );
}

function ReviewToggle({ cardId }: { cardId: string }) {
  const state = useGetReviewState(cardId);
  const change = useSetReviewSuspended(cardId, {
    onError: (error) => toast.error(`Could not update review: ${errorText(error)}`),
  });
  const included = state.data ? !state.data.suspended : false;
  return (
    <Button
      variant={included ? 'secondary' : 'outline'}
      className="card-editor-review"
      aria-pressed={included}
      disabled={!state.data || change.isPending}
      onClick={() => state.data && change.mutate(!state.data.suspended)}
    >
      {state.data?.suspended === false ? 'Included in review' : 'Add to review'}
    </Button>
  );
}
