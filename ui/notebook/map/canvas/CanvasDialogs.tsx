// The map's dialogs: new card, group, save view, link label, tidy and delete view. The canvas opens them
// through `useCanvasDialogs`; each carries out its change here.
import { useRef, useState } from 'react';
import { toast } from '../../../kit/components/Notices';
import { cardTitle } from '../../../kit/model/cardTitle';
import { errorText } from '../../../kit/model/errorText';
import type { CanvasView, Card, CardLink } from '../../../shell/bridge/types';
import type { viewSnapshot } from '../model/edits';
import { ConfirmDialog, TextDialog, useDialogText } from './MapDialogs';
import type { MapCommands } from './useMapCommands';
import type { MapEdits } from './useMapEdits';

export function useCanvasDialogs() {
  const newCard = useDialogText();
  const group = useDialogText();
  const saveView = useDialogText();
  const [labelling, setLabelling] = useState<{ link: CardLink; text: string } | null>(null);
  const [tidyOpen, setTidyOpen] = useState(false);
  const [viewToDelete, setViewToDelete] = useState<CanvasView | null>(null);
  return { newCard, group, saveView, labelling, setLabelling, tidyOpen, setTidyOpen, viewToDelete, setViewToDelete };
}

/** A submit that runs once at a time: `busy` disables its button while the command is out. */
function useSubmitOnce() {
  const running = useRef(false);
  const [busy, setBusy] = useState(false);
  const run = async (action: () => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      await action();
    } finally {
      running.current = false;
      setBusy(false);
    }
  };
  return { busy, run };
}

export type CanvasDialogState = ReturnType<typeof useCanvasDialogs>;

export interface CanvasDialogsProps {
  dialogs: CanvasDialogState;
  cmd: MapCommands;
  edits: MapEdits;
  selectedCard: Card | null;
  /** The nodes selected on the canvas, which a group takes. */
  selectedNodeIds: string[];
  focusId: string | null;
  byId: Map<string, Card>;
  /** The canvas history is applying a change. */
  busy: boolean;
  /** The current camera, scope, density and outline under a name. */
  snapshot: (name: string) => ReturnType<typeof viewSnapshot>;
  /** A tidy succeeded; the camera fits once the new layout is drawn. */
  onTidied: () => void;
}

export function CanvasDialogs({ dialogs, cmd, edits, selectedCard, selectedNodeIds, focusId, byId, busy, snapshot, onTidied }: CanvasDialogsProps) {
  const { newCard, group, saveView, labelling, setLabelling, tidyOpen, setTidyOpen, viewToDelete, setViewToDelete } = dialogs;
  const [deletingView, setDeletingView] = useState(false);
  const [savingView, setSavingView] = useState(false);
  const creating = useSubmitOnce();
  const grouping = useSubmitOnce();

  const submitSaveView = async () => {
    const name = saveView.text.trim();
    if (name === '' || savingView) return;
    setSavingView(true);
    try {
      await cmd.createView(snapshot(name));
      saveView.setOpen(false);
      saveView.setText('');
    } catch (error) {
      toast.error(`Could not save canvas view: ${errorText(error)}`);
    } finally {
      setSavingView(false);
    }
  };

  return (
    <>
      <TextDialog
        open={newCard.open}
        title={selectedCard ? 'New child card' : 'New card'}
        description={
          selectedCard
            ? 'Added under the selected card — good for grouping excerpts.'
            : 'A standalone card at the root level — drag excerpts onto it to group them.'
        }
        placeholder="e.g. Chapter 3 — Heuristics"
        submitLabel="Create"
        multiline
        busy={creating.busy}
        text={newCard.text}
        onText={newCard.setText}
        onSubmit={() =>
          void creating.run(async () => {
            if (await edits.createTitledCard(newCard.text)) {
              newCard.setOpen(false);
              newCard.setText('');
            }
          })
        }
        onClose={() => newCard.setOpen(false)}
      />
      <TextDialog
        open={group.open}
        title={`Group ${selectedNodeIds.length} cards`}
        description="A new card is created and the selected cards become its children."
        placeholder="Group name, e.g. Heuristics & Biases"
        submitLabel="Group"
        multiline
        busy={grouping.busy}
        text={group.text}
        onText={group.setText}
        onSubmit={() =>
          void grouping.run(async () => {
            if (await edits.groupSelection(group.text, selectedNodeIds)) {
              group.setOpen(false);
              group.setText('');
            }
          })
        }
        onClose={() => group.setOpen(false)}
      />
      <TextDialog
        open={saveView.open}
        title="Save canvas view"
        description="Saves the current camera, focus scope, density, and outline visibility. Card positions remain shared by the notebook."
        placeholder="e.g. Exam review"
        fieldLabel="Canvas view name"
        submitLabel="Save view"
        multiline={false}
        busy={savingView}
        text={saveView.text}
        onText={saveView.setText}
        onSubmit={() => void submitSaveView()}
        onClose={() => {
          saveView.setOpen(false);
          saveView.setText('');
        }}
      />
      <TextDialog
        open={labelling !== null}
        title="Edit link label"
        description={labelling ? `${cardTitle(byId.get(labelling.link.fromCardId))} to ${cardTitle(byId.get(labelling.link.toCardId))}` : 'Name this associative relationship.'}
        placeholder="e.g. supports, contrasts, example of"
        fieldLabel="Link label"
        submitLabel="Save label"
        multiline={false}
        allowBlank
        busy={busy}
        text={labelling?.text ?? ''}
        onText={(text) => setLabelling((l) => (l ? { ...l, text } : l))}
        onSubmit={async () => {
          if (!labelling) return;
          await edits.setLinkLabel(labelling.link, labelling.text);
          setLabelling(null);
        }}
        onClose={() => setLabelling(null)}
      />
      <ConfirmDialog
        open={tidyOpen}
        title={focusId ? 'Reset branch positions?' : 'Reset card positions?'}
        description={
          focusId
            ? 'Tidy clears manual positions only inside the focused branch. Cards elsewhere in the notebook stay where they are.'
            : 'Tidy clears every manual card and group position in this notebook and returns the canvas to the automatic tree layout.'
        }
        confirmLabel="Reset positions"
        onConfirm={() =>
          void cmd
            .tidy(focusId)
            .then(() => {
              setTidyOpen(false);
              onTidied();
            })
            .catch((e: unknown) => toast.error(errorText(e)))
        }
        onClose={() => setTidyOpen(false)}
      />
      <ConfirmDialog
        open={viewToDelete !== null}
        title="Delete saved view?"
        description={
          viewToDelete
            ? `The saved view "${viewToDelete.name}" will be removed. Cards and their positions are not affected.`
            : 'The saved view will be removed.'
        }
        confirmLabel="Delete view"
        destructive
        busy={deletingView}
        onConfirm={() => {
          if (!viewToDelete) return;
          setDeletingView(true);
          void cmd
            .deleteView(viewToDelete.id)
            .then(() => setViewToDelete(null))
            .catch((e: unknown) => toast.error(`Could not delete canvas view: ${errorText(e)}`))
            .finally(() => setDeletingView(false));
        }}
        onClose={() => setViewToDelete(null)}
      />
    </>
  );
}
