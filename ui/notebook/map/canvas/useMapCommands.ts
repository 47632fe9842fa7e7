import { MutationObserver, type QueryClient, useQueryClient } from '@tanstack/react-query';
import { useCallback, useRef } from 'react';
import {
  addCardLinkOptions,
  createCanvasViewOptions,
  createCardGroupOptions,
  createExcerptOptions,
  deleteCanvasViewOptions,
  deleteCardOptions,
  removeCardLinkOptions,
  reparentCardOptions,
  restoreCardOptions,
  setCardCollapsedOptions,
  setCardGroupActiveOptions,
  setCardPositionOptions,
  setFrameSizeOptions,
  tidyNotebookMapOptions,
  updateCanvasViewOptions,
  updateCardOptions,
} from '../../../shell/bridge/cards';
import type { CommandError } from '../../../shell/bridge/invoke';
import type { MutationOptions } from '../../../shell/bridge/mutation';

/**
 * A mutation built from bridge options, run as `mutateAsync` would run it but watched by nothing: the
 * map reads no command's state, so a command going pending and settling (as each drop's does) does not
 * draw the whole map again. Each call is its own mutation, let go once it settles.
 */
function useCommand<TData, TVars, TCtx>(build: (qc: QueryClient) => MutationOptions<TData, TVars, TCtx>) {
  const qc = useQueryClient();
  const latest = useRef(build);
  latest.current = build;
  return useCallback(
    (vars: TVars): Promise<TData> => {
      const observer = new MutationObserver<TData, CommandError, TVars, TCtx>(qc, latest.current(qc));
      return observer.mutate(vars).finally(() => observer.reset());
    },
    [qc],
  );
}

/** Every command the map sends, through the bridge's mutations (optimistic where the bridge patches). */
export function useMapCommands(notebookId: string) {
  return {
    createExcerpt: useCommand((qc) => createExcerptOptions(qc)),
    updateCard: useCommand((qc) => updateCardOptions(qc, notebookId)),
    deleteCard: useCommand((qc) => deleteCardOptions(qc, notebookId)),
    restoreCard: useCommand((qc) => restoreCardOptions(qc, notebookId)),
    reparentCard: useCommand((qc) => reparentCardOptions(qc, notebookId)),
    setCardPosition: useCommand((qc) => setCardPositionOptions(qc, notebookId)),
    setCardCollapsed: useCommand((qc) => setCardCollapsedOptions(qc, notebookId)),
    setFrameSize: useCommand((qc) => setFrameSizeOptions(qc, notebookId)),
    createCardGroup: useCommand((qc) => createCardGroupOptions(qc, notebookId)),
    setCardGroupActive: useCommand((qc) => setCardGroupActiveOptions(qc, notebookId)),
    tidy: useCommand((qc) => tidyNotebookMapOptions(qc, notebookId)),
    addLink: useCommand((qc) => addCardLinkOptions(qc, notebookId)),
    removeLink: useCommand((qc) => removeCardLinkOptions(qc, notebookId)),
    createView: useCommand((qc) => createCanvasViewOptions(qc, notebookId)),
    updateView: useCommand((qc) => updateCanvasViewOptions(qc, notebookId)),
    deleteView: useCommand((qc) => deleteCanvasViewOptions(qc, notebookId)),
  };
}

export type MapCommands = ReturnType<typeof useMapCommands>;
