import { useRef, useState } from 'react';
import { Button } from '../../kit/components/Button';
import { ListIcon } from '../../kit/components/icons';
import { toast } from '../../kit/components/Notices';
import { useSetCardCollapsed, useUpdateCard } from '../../shell/bridge/cards';
import type { Card, CardTag } from '../../shell/bridge/types';
import { CardEditorDialog, type CardEdit } from '../cards/components/CardEditorDialog';
import type { ScreenPoint } from '../cards/components/CardPopover';
import { InboxPanel } from '../cards/components/InboxPanel';
import { OutlinePanel } from '../cards/components/OutlinePanel';
import { TagFilter } from '../cards/components/TagFilter';
import { errorText } from '../../kit/model/errorText';
import { ChapterFilingEntry } from '../map/filing/ChapterFilingEntry';
import { type MapCanvasProps, PaneEmpty } from './panes';

export interface MapPaneProps extends MapCanvasProps {
  cardTags: CardTag[];
  onDeleteCard: (card: Card) => void;
}

/**
 * The Map tab: the card tree as the outline with the inbox, the tag dimming and the card editor,
 * where the canvas is drawn once it is built.
 */
export function MapPane(props: MapPaneProps) {
  const { notebookId, cards, selectedCardId, onSelectCard } = props;
  const [outlineOpen, setOutlineOpen] = useState(true);
  const [dimTag, setDimTag] = useState<string | null>(null);
  const [editing, setEditing] = useState<{ id: string; at: ScreenPoint } | null>(null);
  const editButton = useRef<HTMLButtonElement>(null);
  const update = useUpdateCard(notebookId, { onError: (e) => toast.error(`Could not update: ${errorText(e)}`) });
  const collapse = useSetCardCollapsed(notebookId);
  const selected = cards.find((c) => c.id === selectedCardId) ?? null;
  const edited = editing ? cards.find((c) => c.id === editing.id) : undefined;

  const openEditor = () => {
    const box = editButton.current?.getBoundingClientRect();
    if (selected && box) setEditing({ id: selected.id, at: { x: box.left, y: box.bottom } });
  };
  const save = (card: Card, changes: CardEdit) => update.mutate({ id: card.id, ...changes });

  return (
    <div className="map-pane">
      <div className="map-pane-toolbar">
        <Button
          variant={outlineOpen ? 'secondary' : 'ghost'}
          size="sm"
          aria-pressed={outlineOpen}
          onClick={() => setOutlineOpen((o) => !o)}
        >
          <ListIcon /> Outline
        </Button>
        <InboxPanel
          cards={cards}
          selectedCardId={selectedCardId}
          compact={false}
          onSelect={(card) => onSelectCard(card.id)}
          onOrganize={(card) => {
            onSelectCard(card.id);
            setOutlineOpen(true);
          }}
          onMarkOrganized={(card) => update.mutate({ id: card.id, inInbox: false })}
        />
        <TagFilter cardTags={props.cardTags} active={dimTag} onChange={setDimTag} />
        <div className="workspace-spacer" />
        <ChapterFilingEntry notebookId={notebookId} cards={cards} />
        <Button ref={editButton} variant="outline" size="sm" disabled={selected === null} onClick={openEditor}>
          Edit card…
        </Button>
      </div>
      <div className="map-pane-body">
        {outlineOpen && (
          <div className="map-pane-outline">
            <OutlinePanel
              cards={cards}
              selectedCardId={selectedCardId}
              focusCardId={null}
              busy={false}
              onSelect={onSelectCard}
              onOpenSource={props.onOpenSource}
              onToggleCollapse={(card) => collapse.mutate({ id: card.id, collapsed: !card.collapsed })}
              onMove={() => {}}
              onIndent={() => {}}
              onOutdent={() => {}}
              onDelete={(id) => {
                const card = cards.find((c) => c.id === id);
                if (card) props.onDeleteCard(card);
              }}
              onClose={() => setOutlineOpen(false)}
            />
          </div>
        )}
        {cards.length === 0 && (
          <PaneEmpty title="No cards yet" text="Excerpts you make in the reader appear here as cards of the map." />
        )}
      </div>
      {edited && editing && (
        <CardEditorDialog
          key={edited.id}
          card={edited}
          notebookId={notebookId}
          at={editing.at}
          onSave={(changes) => save(edited, changes)}
          onDelete={() => {
            setEditing(null);
            props.onDeleteCard(edited);
          }}
          onClose={() => setEditing(null)}
        />
      )}
    </div>
  );
}
