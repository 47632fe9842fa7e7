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

/** The list with the patched card's fields merged over its own; other cards unchanged. */
export function applyCardPatch(list: Card[], patch: CardPatch): Card[] {
  return list.map((card) => (card.id === patch.id ? { ...card, ...patch } : card));
}

/**
 * Patches the notebook's cached card list before the command is sent, puts the previous list back
 * when it fails, and refetches the list once it has settled either way (awaited, as every
 * mutation's refetch is).
 */
export function optimisticCardPatch<TVars>(
  queryClient: QueryClient,
  notebookId: string,
  patchOf: (vars: TVars) => CardPatch,
  callbacks: OptimisticCallbacks<TVars>,
  mutationFn: (vars: TVars) => Promise<null>,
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
      await refresh(queryClient, [key]);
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
