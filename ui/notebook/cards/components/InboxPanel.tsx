import { useRef, useState } from 'react';
import { Button } from '../../../kit/components/Button';
import { CheckIcon, InboxIcon } from '../../../kit/components/icons';
import { Popover, PopoverContent, PopoverTrigger } from '../../../kit/components/Popover';
import { cardTitle } from '../../../kit/model/cardTitle';
import { cn } from '../../../kit/model/cn';
import type { Card } from '../../../shell/bridge/types';
import { inboxCards } from '../../../cards/model/cards';
import { MarkerDot } from '../../../cards/components/MarkerDot';
import '../../../cards/components/cards.css';

export interface InboxPanelProps {
  cards: readonly Card[];
  selectedCardId: string | null;
  compact: boolean;
  onSelect: (card: Card) => void;
  onOrganize: (card: Card) => void;
  onMarkOrganized: (card: Card) => void;
}

/** Excerpts not yet organised, behind a button with their count. */
export function InboxPanel({ cards, selectedCardId, compact, onSelect, onOrganize, onMarkOrganized }: InboxPanelProps) {
  const [open, setOpen] = useState(false);
  // "Organize" hands the keyboard to the outline: closing must not take it back to the button.
  const organizing = useRef(false);
  const inbox = inboxCards(cards);
  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger asChild>
        <Button variant={inbox.length > 0 ? 'default' : 'outline'} size="sm" aria-label={`Inbox, ${inbox.length} unorganized cards`}>
          <InboxIcon />
          {!compact && 'Inbox'}
          {inbox.length > 0 && <span className="inbox-badge">{inbox.length}</span>}
        </Button>
      </PopoverTrigger>
      <PopoverContent
        className="inbox-popover"
        align="start"
        onCloseAutoFocus={(event) => {
          if (organizing.current) event.preventDefault();
          organizing.current = false;
        }}
      >
        <h3 className="inbox-heading">New excerpts</h3>
        <p className="inbox-hint">Select a card to locate it, or open it in Outline to organize with drag or keyboard.</p>
        {inbox.length === 0 ? (
          <p className="inbox-clear">Inbox clear</p>
        ) : (
          <ul className="inbox-list">
            {inbox.map((card) => {
              const title = cardTitle(card);
              return (
                <li key={card.id} className={cn('inbox-row', card.id === selectedCardId && 'is-selected')}>
                  <button type="button" className="inbox-card" onClick={() => onSelect(card)}>
                    <MarkerDot color={card.color} />
                    <span className="inbox-card-text">
                      <span className="inbox-card-title">{title}</span>
                      {card.excerptText?.trim() && <span className="inbox-card-excerpt">{card.excerptText.trim()}</span>}
                    </span>
                  </button>
                  <Button
                    variant="ghost"
                    size="xs"
                    onClick={() => {
                      organizing.current = true;
                      setOpen(false);
                      onOrganize(card);
                    }}
                  >
                    Organize
                  </Button>
                  <Button
                    variant="ghost"
                    size="icon-xs"
                    aria-label={`Mark “${title}” organized`}
                    title="Keep at root and mark organized"
                    onClick={() => onMarkOrganized(card)}
                  >
                    <CheckIcon />
                  </Button>
                </li>
              );
            })}
          </ul>
        )}
      </PopoverContent>
    </Popover>
  );
}
