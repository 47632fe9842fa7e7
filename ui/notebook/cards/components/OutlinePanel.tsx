import { useVirtualizer } from '@tanstack/react-virtual';
import { type KeyboardEvent, useEffect, useMemo, useRef, useState } from 'react';
import { Button } from '../../../kit/components/Button';
import { BookIcon, ChevronDownIcon, ChevronRightIcon, CloseIcon, ListIcon } from '../../../kit/components/icons';
import { cardTitle } from '../../../kit/model/cardTitle';
import { cn } from '../../../kit/model/cn';
import type { Card } from '../../../shell/bridge/types';
import { outlineRows } from '../../map/model/outline';
import { outlineKeyAction } from '../model/outlineKeys';
import { MarkerDot } from '../../../cards/components/MarkerDot';
import '../../../cards/components/cards.css';

export interface OutlinePanelProps {
  cards: readonly Card[];
  selectedCardId: string | null;
  focusCardId: string | null;
  busy: boolean;
  onSelect: (id: string) => void;
  onOpenSource: (card: Card) => void;
  onToggleCollapse: (card: Card) => void;
  onMove: (card: Card, direction: -1 | 1) => void;
  onIndent: (card: Card) => void;
  onOutdent: (card: Card) => void;
  onDelete: (id: string) => void;
  onClose: () => void;
}

const rowSlot = 30;

/** The notebook's tree as an indented, searchable list driven by the keyboard. */
export function OutlinePanel(props: OutlinePanelProps) {
  const { cards, selectedCardId, focusCardId, busy } = props;
  const [query, setQuery] = useState('');
  const rows = useMemo(() => outlineRows([...cards], query), [cards, query]);
  const searching = query.trim() !== '';
  const scroller = useRef<HTMLDivElement>(null);
  const virtual = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => rowSlot,
    overscan: 10,
  });

  const focusRow = (id: string) =>
    requestAnimationFrame(() => scroller.current?.querySelector<HTMLElement>(`[data-outline-id="${CSS.escape(id)}"]`)?.focus());
  const indexOf = (id: string | null) => (id === null ? -1 : rows.findIndex((r) => r.card.id === id));

  useEffect(() => {
    const index = indexOf(selectedCardId);
    if (index >= 0) virtual.scrollToIndex(index, { align: 'auto' });
    // Only a new selection scrolls; row changes alone do not.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selectedCardId]);

  // A focus request is met once, as soon as its row is there (the row may come with the next
  // cards, as when the host leaves a scope to show the card); then it is forgotten.
  const metRequest = useRef<string | null>(null);
  const focusFrame = useRef(0);
  useEffect(() => {
    if (focusCardId === null) metRequest.current = null;
    if (focusCardId === null || metRequest.current === focusCardId) return;
    const index = indexOf(focusCardId);
    if (index < 0) return;
    metRequest.current = focusCardId;
    virtual.scrollToIndex(index, { align: 'auto' });
    cancelAnimationFrame(focusFrame.current);
    focusFrame.current = focusRow(focusCardId);
    // Only a focus request, or the rows it waits for, scrolls and focuses.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [focusCardId, rows]);
  useEffect(() => () => cancelAnimationFrame(focusFrame.current), []);

  const onRowKey = (event: KeyboardEvent<HTMLButtonElement>, index: number) => {
    const action = outlineKeyAction(event, rows, index, { searching, busy });
    if (action === null) return;
    event.preventDefault();
    const card = rows[index]!.card;
    switch (action.type) {
      case 'move':
        return props.onMove(card, action.direction);
      case 'indent':
        return props.onIndent(card);
      case 'outdent':
        return props.onOutdent(card);
      case 'toggle':
        return props.onToggleCollapse(card);
      case 'delete':
        return props.onDelete(card.id);
      case 'select':
        return props.onSelect(card.id);
      case 'go': {
        const target = rows[action.index]!.card;
        virtual.scrollToIndex(action.index, { align: 'auto' });
        props.onSelect(target.id);
        focusRow(target.id);
        return;
      }
      case 'nothing':
        return;
    }
  };

  return (
    <section className="outline" role="region" aria-label="Notebook outline">
      <header className="outline-header">
        <ListIcon />
        <span className="outline-title">Outline</span>
        <span className="outline-count">{cards.length}</span>
        <Button variant="ghost" size="icon-xs" aria-label="Close outline" onClick={props.onClose}>
          <CloseIcon />
        </Button>
      </header>
      <input
        className="outline-search"
        type="search"
        aria-label="Find in outline"
        placeholder="Find in outline"
        value={query}
        onChange={(e) => setQuery(e.target.value)}
        onKeyDown={(e) => {
          if (e.key !== 'Escape') return;
          e.preventDefault();
          if (query !== '') setQuery('');
          else props.onClose();
        }}
      />
      <div className="outline-scroller" ref={scroller}>
        {rows.length === 0 ? (
          <p className="outline-empty">{searching ? 'No matching cards' : 'No cards yet'}</p>
        ) : (
          <div role="tree" aria-label="Cards" style={{ height: virtual.getTotalSize(), position: 'relative' }}>
            {virtual.getVirtualItems().map((item) => {
              const { card, depth, hasChildren } = rows[item.index]!;
              const selected = card.id === selectedCardId;
              const open = searching || !card.collapsed;
              return (
                <button
                  key={card.id}
                  type="button"
                  role="treeitem"
                  aria-level={depth + 1}
                  aria-selected={selected}
                  aria-expanded={hasChildren ? open : undefined}
                  data-outline-id={card.id}
                  tabIndex={selected || (selectedCardId === null && item.index === 0) ? 0 : -1}
                  className={cn('outline-row', selected && 'is-selected')}
                  style={{ top: item.start, paddingLeft: 4 + 14 * depth }}
                  onClick={() => props.onSelect(card.id)}
                  onDoubleClick={() => card.documentId !== null && props.onOpenSource(card)}
                  onKeyDown={(e) => onRowKey(e, item.index)}
                >
                  {hasChildren ? (
                    <span
                      role="button"
                      className="outline-toggle"
                      aria-label={card.collapsed ? 'Expand card' : 'Collapse card'}
                      onClick={(e) => {
                        e.stopPropagation();
                        props.onToggleCollapse(card);
                      }}
                    >
                      {open ? <ChevronDownIcon width={12} height={12} /> : <ChevronRightIcon width={12} height={12} />}
                    </span>
                  ) : (
                    <span className="outline-toggle" aria-hidden="true" />
                  )}
                  <MarkerDot color={card.color} />
                  <span className="outline-row-title">{cardTitle(card)}</span>
                  {card.documentId !== null && <BookIcon className="outline-row-source" width={12} height={12} />}
                </button>
              );
            })}
          </div>
        )}
      </div>
      <footer className="outline-footer">Arrows navigate - Alt+Up/Down reorder - Tab/Shift+Tab change level</footer>
    </section>
  );
}
