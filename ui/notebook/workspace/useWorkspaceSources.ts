// The notebook's shelf of sources: attaching from the library, importing new files, and removing a
// source with undo.
import { MutationObserver, useQueryClient } from '@tanstack/react-query';
import { useMemo } from 'react';
import { toast } from '../../kit/components/Notices';
import { errorText } from '../../kit/model/errorText';
import { attachDocumentToNotebookOptions, useAttachDocumentToNotebook, useDetachDocumentFromNotebook } from '../../shell/bridge/documents';
import type { Document } from '../../shell/bridge/types';
import { selectionAfterDelete } from '../../cards/model/cards';
import { quotedTitle, removedSourceDescription } from '../model/workspace';
import { useWorkspaceImport } from './useWorkspaceImport';

export interface SourcesInput {
  notebookId: string;
  attached: Document[];
  library: Document[] | undefined;
  activeDocumentId: string | null;
  /** Excerpts by document, for the notice a removal shows. */
  excerpts: Map<string, number>;
  chooseDocument: (id: string | null) => void;
}

export function useWorkspaceSources({ notebookId, attached, library, activeDocumentId, excerpts, chooseDocument }: SourcesInput) {
  const attach = useAttachDocumentToNotebook(notebookId);
  const detach = useDetachDocumentFromNotebook(notebookId);
  const { pickAndImport, importing } = useWorkspaceImport();
  const busy = importing || attach.isPending;
  const attachable = useMemo(() => (library ?? []).filter((d) => !attached.some((a) => a.id === d.id)), [library, attached]);

  /** Attaches a document and makes it the active one; `failure` starts the error notice. */
  const attachThen = (doc: Pick<Document, 'id'>, failure: string, then?: () => void) =>
    attach.mutate(doc.id, {
      onSuccess: () => {
        chooseDocument(doc.id);
        then?.();
      },
      onError: (e) => toast.error(`${failure}${errorText(e)}`),
    });

  // A notice's action may run after a switch to another notebook: it attaches to the notebook of the
  // render that made it, not to the one the mutation hook is bound to by then.
  const qc = useQueryClient();
  const attachToHeld = (documentId: string) => new MutationObserver(qc, attachDocumentToNotebookOptions(qc, notebookId)).mutate(documentId);
  /** As `attachThen`, for a notice's action: to this render's notebook. */
  const attachHeldThen = (doc: Pick<Document, 'id'>, failure: string, then?: () => void) =>
    void attachToHeld(doc.id).then(
      () => {
        chooseDocument(doc.id);
        then?.();
      },
      (e: unknown) => toast.error(`${failure}${errorText(e)}`),
    );

  const importAndAttach = async () => {
    const docs = await pickAndImport();
    if (docs.length === 0) return;
    try {
      for (const doc of docs) if (!attached.some((a) => a.id === doc.id)) await attach.mutateAsync(doc.id);
      chooseDocument(docs[0]!.id);
    } catch (e) {
      toast.error(`Could not add imported document: ${errorText(e)}`);
    }
  };

  const removeSource = (doc: Document) => {
    const before = attached;
    detach.mutate(doc.id, {
      onSuccess: () => {
        chooseDocument(selectionAfterDelete(before, doc.id, activeDocumentId));
        toast.success(`${quotedTitle(doc.title)} removed from this notebook`, {
          description: removedSourceDescription(excerpts.get(doc.id) ?? 0),
          action: {
            label: 'Undo',
            onClick: () => void attachToHeld(doc.id).catch((e: unknown) => toast.error(`Could not restore the source: ${errorText(e)}`)),
          },
        });
      },
      onError: (e) => toast.error(`Could not remove the source: ${errorText(e)}`),
    });
  };

  return { attachable, busy, importing, attachThen, attachHeldThen, importAndAttach, removeSource };
}
