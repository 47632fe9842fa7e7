import type { ReactNode } from 'react';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from '../../../kit/components/DropdownMenu';
import { cardTitle } from '../../../kit/model/cardTitle';
import type { Card, CardLink } from '../../../shell/bridge/types';
import type { Point } from '../model/layout';

/** A menu opened at a screen point; closing it leaves the keyboard focus where it is. */
export function PointMenu({ at, label, onClose, children }: { at: Point; label: string; onClose: () => void; children: ReactNode }) {
  return (
    <DropdownMenu open modal={false} onOpenChange={(open) => !open && onClose()}>
      <DropdownMenuTrigger asChild>
        <span aria-hidden="true" style={{ position: 'fixed', left: at.x, top: at.y, width: 0, height: 0 }} />
      </DropdownMenuTrigger>
      <DropdownMenuContent align="start" aria-label={label} onCloseAutoFocus={(e) => e.preventDefault()}>
        {children}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

export interface NodeMenuActions {
  onShowText: () => void;
  onEdit: () => void;
  onNewChild: () => void;
  onFocus: () => void;
  onFitToContent: () => void;
  onOpenSource: () => void;
  onRemoveFromGroup: () => void;
  onToggleInbox: () => void;
  onDelete: () => void;
}

export function NodeMenu({ card, parent, at, onClose, ...a }: NodeMenuActions & { card: Card; parent: Card | null; at: Point; onClose: () => void }) {
  return (
    <PointMenu at={at} label="Card actions" onClose={onClose}>
      {!card.isGroup && <DropdownMenuItem onSelect={a.onShowText}>Show full text</DropdownMenuItem>}
      <DropdownMenuItem onSelect={a.onEdit}>Edit card, tags…</DropdownMenuItem>
      <DropdownMenuItem onSelect={a.onNewChild}>New child card</DropdownMenuItem>
      <DropdownMenuItem onSelect={a.onFocus}>{card.isGroup ? 'Open group' : 'Focus branch'}</DropdownMenuItem>
      {card.isGroup && (card.frameW !== null || card.frameH !== null) && (
        <DropdownMenuItem onSelect={a.onFitToContent}>Fit to content</DropdownMenuItem>
      )}
      {card.documentId !== null && <DropdownMenuItem onSelect={a.onOpenSource}>Open source</DropdownMenuItem>}
      {parent?.isGroup && <DropdownMenuItem onSelect={a.onRemoveFromGroup}>Remove from group</DropdownMenuItem>}
      {!card.isGroup && <DropdownMenuItem onSelect={a.onToggleInbox}>{card.inInbox ? 'Mark organized' : 'Move to Inbox'}</DropdownMenuItem>}
      <DropdownMenuSeparator />
      <DropdownMenuItem variant="destructive" onSelect={a.onDelete}>
        {card.isGroup ? 'Delete group' : 'Delete card'}
      </DropdownMenuItem>
    </PointMenu>
  );
}

export interface EdgeMenuProps {
  at: Point;
  link: CardLink | null;
  from: Card | undefined;
  to: Card | undefined;
  onEditLabel: () => void;
  onRemove: () => void;
  onClose: () => void;
}

export function EdgeMenu({ at, link, from, to, onEditLabel, onRemove, onClose }: EdgeMenuProps) {
  return (
    <PointMenu at={at} label="Connection actions" onClose={onClose}>
      {link && (
        <>
          <DropdownMenuLabel className="map-edge-caption">
            <span className="map-edge-kind">Associative link</span>
            <span className="map-edge-ends">
              {cardTitle(from)} → {cardTitle(to)}
            </span>
            <span className="map-edge-label">{link.label ?? 'Unlabeled association'}</span>
          </DropdownMenuLabel>
          <DropdownMenuSeparator />
          <DropdownMenuItem onSelect={onEditLabel}>Edit label</DropdownMenuItem>
        </>
      )}
      <DropdownMenuItem variant="destructive" onSelect={onRemove}>
        {link ? 'Remove link' : 'Detach from parent'}
      </DropdownMenuItem>
    </PointMenu>
  );
}
