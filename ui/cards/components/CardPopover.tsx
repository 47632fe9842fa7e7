import type { CSSProperties } from 'react';
import { Button } from '../../kit/components/Button';
import { BookIcon } from '../../kit/components/icons';
import { MarkdownView } from '../../kit/components/MarkdownView';
import { Popover, PopoverAnchor, PopoverContent } from '../../kit/components/Popover';
import { assetUrl } from '../../shell/bridge/invoke';
import type { Card } from '../../shell/bridge/types';
import { excerptImagePath } from '../model/cards';
import { markerVar, TagChips } from './MarkerDot';
import './cards.css';

export interface ScreenPoint {
  x: number;
  y: number;
}

/** A zero-size fixed anchor at a screen point, for popovers opened where the pointer was. */
export function PointAnchor({ at }: { at: ScreenPoint }) {
  return (
    <PopoverAnchor asChild>
      <span style={{ position: 'fixed', left: at.x, top: at.y, width: 0, height: 0 }} />
    </PopoverAnchor>
  );
}

export interface CardPopoverProps {
  card: Card;
  imagesDir: string | null;
  tags: readonly string[];
  sourceTitle: string | null;
  at: ScreenPoint;
  onOpenSource: (card: Card) => void;
  onEdit: (card: Card) => void;
  onClose: () => void;
}

/** The whole text of a card, read-only. */
export function CardPopover({ card, imagesDir, tags, sourceTitle, at, onOpenSource, onEdit, onClose }: CardPopoverProps) {
  const image = excerptImagePath(imagesDir, card.excerptImage);
  const title = card.displayTitle?.trim() ?? '';
  const note = card.noteMd?.trim() ?? '';
  const excerpt = card.excerptText?.trim() ?? '';
  const empty = !title && !note && !excerpt && !image;
  return (
    <Popover open onOpenChange={(open) => !open && onClose()}>
      <PointAnchor at={at} />
      <PopoverContent
        className="card-popover"
        aria-label="Card text"
        sideOffset={10}
        collisionPadding={16}
        style={{ '--card-marker': markerVar(card.color) } as CSSProperties}
      >
        <div className="card-popover-body">
          {image && <img className="card-popover-image" src={assetUrl(image)} alt="" />}
          {title && <p className="card-popover-title">{title}</p>}
          {note && <MarkdownView source={note} />}
          {excerpt && <p className="card-popover-excerpt">{excerpt}</p>}
          <TagChips names={tags} />
          {sourceTitle && (
            <p className="card-popover-source">
              <BookIcon width={12} height={12} />
              {sourceTitle}
            </p>
          )}
          {empty && <p className="card-popover-empty">This card has no text yet.</p>}
        </div>
        <footer className="card-popover-footer">
          {card.documentId !== null && (
            <Button variant="outline" size="sm" title="Double-clicking a card goes straight here" onClick={() => onOpenSource(card)}>
              Open source
            </Button>
          )}
          <Button size="sm" className="card-popover-edit" onClick={() => onEdit(card)}>
            Edit
          </Button>
        </footer>
      </PopoverContent>
    </Popover>
  );
}
