// A highlight that several cards share: each of them is offered.
import { Popover, PopoverContent } from '../../../kit/components/Popover';
import { cardTitle } from '../../../kit/model/cardTitle';
import { PointAnchor } from '../../../cards/components/CardPopover';
import { MarkerDot } from '../../../cards/components/MarkerDot';
import type { Card } from '../../../shell/bridge/types';
import type { Point } from '../model/selection';

export function HighlightChooser({ cards, at, onChoose, onClose }: { cards: Card[]; at: Point; onChoose: (card: Card) => void; onClose: () => void }) {
  return (
    <Popover open onOpenChange={(open) => !open && onClose()}>
      <PointAnchor at={at} />
      <PopoverContent className="highlight-chooser" side="bottom" aria-label="Cards of this highlight">
        <p className="highlight-chooser-title">{cards.length} cards share this highlight</p>
        <ul>
          {cards.map((card) => (
            <li key={card.id}>
              <button type="button" onClick={() => onChoose(card)}>
                <MarkerDot color={card.color} />
                <span>{cardTitle(card)}</span>
              </button>
            </li>
          ))}
        </ul>
      </PopoverContent>
    </Popover>
  );
}
