import type { QueryClient } from '@tanstack/react-query';
import { notebookKeys } from './keys';
import { type MutationCallbacks, type MutationOptions, refresh } from './mutation';
import type { Card, Document } from './types';

export type CardPatch = Pick<Card, 'id'> & Partial<Card>;

export interface PatchContext {
  previous: Card[] | undefined;
}

export type OptimisticCallbacks<TVars> = Omit<MutationCallbacks<null, TVars>, 'onMutate'> & {
  /** Called with the variables right after the cached list was patched. */
  onOptimistic?: (vars: TVars) => void;
};

/**
 * What a successful command leaves to be fetched: `refetch`, the notebook's card list (the core may
 * change more than the patch says); `none`, nothing, where the patch is exactly what the command
 * stores of the fields the list shows, so a drop on a map of thousands of cards does not fetch and
 * parse them all again. A failure always fetches the list again.
 */
export type AfterSuccess = 'refetch' | 'none';

/** The list with the patched card's fields merged over its own; other cards unchanged. */
export function applyCardPatch(list: Card[], patch: CardPatch): Card[] {
  return list.map((card) => (card.id === patch.id ? { ...card, ...patch } : card));
}

/**
 * Patches the notebook's cached card list before the command is sent, puts the previous list back
 * and refetches it when it fails, so that what the core holds wins, and refetches it after a success
 * unless `afterSuccess` is `none` (awaited, as every mutation's refetch is).
 */
export function optimisticCardPatch<TVars>(
  queryClient: QueryClient,
  notebookId: string,
  patchOf: (vars: TVars) => CardPatch,
  callbacks: OptimisticCallbacks<TVars>,
  mutationFn: (vars: TVars) => Promise<null>,
  afterSuccess: AfterSuccess = 'refetch',
): MutationOptions<null, TVars, PatchContext> {
  const key = notebookKeys.cards(notebookId);
  const { onOptimistic, onError, onSettled, ...rest } = callbacks;
  return {
    ...rest,
    onMutate: async (vars) => {
      await queryClient.cancelQueries({ queryKey: key });
      const previous = queryClient.getQueryData<Card[]>(key);
      if (previous) queryClient.setQueryData<Card[]>(key, applyCardPatch(previous, patchOf(vars)));
      onOptimistic?.(vars);
      return { previous };
    },
    onError: (error, vars, context, mutation) => {
      if (context?.previous) queryClient.setQueryData<Card[]>(key, context.previous);
      return onError?.(error, vars, context, mutation);
    },
    onSettled: async (data, error, vars, context, mutation) => {
      if (error !== null || afterSuccess === 'refetch') await refresh(queryClient, [key]);
      return onSettled?.(data, error, vars, context, mutation);
    },
    mutationFn,
  };
}

/**
 * The cached library list with the opened document stamped as the core stamps it: the later of
 * now and one more than the latest lastOpenedAt in the list.
 */
export function bumpLastOpenedAt(list: Document[] | undefined, documentId: string, now: number): Document[] | undefined {
  if (!list) return list;
  const latest = list.reduce((max, doc) => Math.max(max, doc.lastOpenedAt ?? 0), 0);
  const stamp = Math.max(now, latest + 1);
  return list.map((doc) => (doc.id === documentId ? { ...doc, lastOpenedAt: stamp } : doc));
}
