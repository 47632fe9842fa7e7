// What opens at a point of the map: the card and link menus, a card's text, the card editor. The canvas
// opens them through `useCanvasPopups`.
import type { Edge } from '@xyflow/react';
import { useEffect, useState } from 'react';
import { toast } from '../../../kit/components/Notices';
import { errorText } from '../../../kit/model/errorText';
import type { Card, CardLink } from '../../../shell/bridge/types';
import { CardEditorDialog, type CardEdit } from '../../../cards/components/CardEditorDialog';
import { CardPopover, type ScreenPoint } from '../../../cards/components/CardPopover';
import type { Point } from '../model/layout';
import { EdgeMenu, NodeMenu } from './MapMenus';
import type { MapCommands } from './useMapCommands';
import type { MapEdits } from './useMapEdits';

/**
 * The popups' state. All close when the notebook changes; a card's text or editor closes when its card
 * leaves the notebook (an open card text turns the map's build keys off).
 */
export function useCanvasPopups(notebookId: string, cards: readonly Card[]) {
  const [nodeMenu, setNodeMenu] = useState<{ id: string; at: Point } | null>(null);
  const [edgeMenu, setEdgeMenu] = useState<{ edge: Edge; at: Point } | null>(null);
  const [peek, setPeek] = useState<{ id: string; at: ScreenPoint } | null>(null);
  const [editor, setEditor] = useState<{ id: string; at: ScreenPoint } | null>(null);

  useEffect(() => {
    setNodeMenu(null);
    setEdgeMenu(null);
    setPeek(null);
    setEditor(null);
  }, [notebookId]);

  const peekGone = peek !== null && !cards.some((c) => c.id === peek.id);
  const editorGone = editor !== null && !cards.some((c) => c.id === editor.id);
  useEffect(() => {
    if (peekGone) setPeek(null);
    if (editorGone) setEditor(null);
  }, [peekGone, editorGone]);

  return { nodeMenu, setNodeMenu, edgeMenu, setEdgeMenu, peek, setPeek, editor, setEditor };
}

export type CanvasPopupState = ReturnType<typeof useCanvasPopups>;

export interface CanvasPopupsProps {
  popups: CanvasPopupState;
  notebookId: string;
  byId: Map<string, Card>;
  imagesDir: string | null;
  tagNames: Map<string, string[]>;
  sourceTitles: Map<string, string>;
  cmd: MapCommands;
  edits: MapEdits;
  /** The link an edge draws, or null for a tree edge. */
  linkOfEdge: (edge: Pick<Edge, 'id' | 'source' | 'target'>) => CardLink | null;
  onOpenSource: (card: Card) => void;
  onNewChild: () => void;
  onFocus: (card: Card) => void;
  onFitToContent: (card: Card) => void;
  onEditLabel: (link: CardLink) => void;
}

export function CanvasPopups(p: CanvasPopupsProps) {
  const { nodeMenu, setNodeMenu, edgeMenu, setEdgeMenu, peek, setPeek, editor, setEditor } = p.popups;
  const { byId, cmd, edits } = p;
  const menuCard = nodeMenu ? byId.get(nodeMenu.id) : undefined;
  const peekCard = peek ? byId.get(peek.id) : undefined;
  const editorCard = editor ? byId.get(editor.id) : undefined;
  const edgeLink = edgeMenu ? p.linkOfEdge(edgeMenu.edge) : null;
  return (
    <>
      {menuCard && nodeMenu && (
        <NodeMenu
          card={menuCard}
          parent={menuCard.parentCardId ? (byId.get(menuCard.parentCardId) ?? null) : null}
          at={nodeMenu.at}
          onClose={() => setNodeMenu(null)}
          onShowText={() => setPeek({ id: menuCard.id, at: nodeMenu.at })}
          onEdit={() => setEditor({ id: menuCard.id, at: nodeMenu.at })}
          onNewChild={p.onNewChild}
          onFocus={() => p.onFocus(menuCard)}
          onFitToContent={() => p.onFitToContent(menuCard)}
          onOpenSource={() => p.onOpenSource(menuCard)}
          onRemoveFromGroup={() => void edits.removeFromGroup(menuCard)}
          onToggleInbox={() =>
            void cmd.updateCard({ id: menuCard.id, inInbox: !menuCard.inInbox }).catch((e: unknown) => toast.error(`Could not update Inbox: ${errorText(e)}`))
          }
          onDelete={() => void edits.deleteCardWithUndo(menuCard)}
        />
      )}
      {edgeMenu && (
        <EdgeMenu
          at={edgeMenu.at}
          link={edgeLink}
          from={byId.get(edgeMenu.edge.source)}
          to={byId.get(edgeMenu.edge.target)}
          onClose={() => setEdgeMenu(null)}
          onEditLabel={() => edgeLink && p.onEditLabel(edgeLink)}
          onRemove={() => {
            if (edgeLink) void edits.removeLinks([edgeLink]);
            else void edits.detachChildren([edgeMenu.edge.target]);
          }}
        />
      )}
      {peekCard && peek && (
        <CardPopover
          card={peekCard}
          imagesDir={p.imagesDir}
          tags={p.tagNames.get(peekCard.id) ?? []}
          sourceTitle={peekCard.documentId ? (p.sourceTitles.get(peekCard.documentId) ?? null) : null}
          at={peek.at}
          onOpenSource={(card) => {
            setPeek(null);
            p.onOpenSource(card);
          }}
          onEdit={(card) => {
            setPeek(null);
            setEditor({ id: card.id, at: peek.at });
          }}
          onClose={() => setPeek(null)}
        />
      )}
      {editorCard && editor && (
        <CardEditorDialog
          key={editorCard.id}
          card={editorCard}
          notebookId={p.notebookId}
          at={editor.at}
          onSave={(changes: CardEdit) => void cmd.updateCard({ id: editorCard.id, ...changes }).catch((e: unknown) => toast.error(errorText(e)))}
          onDelete={() => {
            setEditor(null);
            void edits.deleteCardWithUndo(editorCard);
          }}
          onClose={() => setEditor(null)}
        />
      )}
    </>
  );
}
