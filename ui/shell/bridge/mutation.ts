// How the bridge is written; screens rely on these three rules and the lint step checks the first.
//
// Names. Each core command `do_thing` has one plain function `doThing(...)` that calls `invoke`;
// nothing else names the command. Beside it, as needed:
//   `doThingQuery(...)`        the queryOptions of a read (hooks, loaders and tests share it),
//   `doThingOptions(qc, ...)`  the mutation options of a write, usable without React,
//   `useDoThing(...)`          the hook: `useQuery(doThingQuery(...))` or
//                              `useMutation(doThingOptions(useQueryClient(), ...))`.
// A function is named `useX` if and only if it calls a hook.
//
// Keys (./keys.ts). Tuples from general to specific. What belongs to one notebook sits under
// `notebookKeys.detail(id)` = ['notebooks', id], as ['notebooks', id, 'cards' | 'links' | 'tags' |
// 'canvas-views' | 'documents' | 'chat-threads']; the notebook list is ['notebooks', 'list'].
// A change that the core lets reach several of a notebook's lists (deleting a card hides its
// links and tags) invalidates the notebook's detail key once.
//
// Invalidation. Only the bridge invalidates: every mutation declares what it touches through
// `mutationWith` (or `optimisticCardPatch`), and no component calls `invalidateQueries`. The
// refetch of what a mutation touches is awaited: the mutation, and so `mutateAsync` and the
// caller's `onSuccess`, finishes once the active queries were fetched again, so whatever runs next
// reads fresh data. The one exception is a query that asks the model service (`background`): it is
// only marked stale, since the service may be slow or away.
import type { QueryClient, QueryKey, UseMutationOptions } from '@tanstack/react-query';
import type { CommandError } from './invoke';

export type MutationOptions<TData, TVars, TCtx = unknown> = UseMutationOptions<TData, CommandError, TVars, TCtx>;

/** What a caller may pass to a mutation hook: every callback but the command itself. */
export type MutationCallbacks<TData, TVars> = Omit<MutationOptions<TData, TVars>, 'mutationFn' | 'mutationKey'>;

/** Invalidates every query under each key; resolves once the active ones were fetched again. */
export async function refresh(qc: QueryClient, keys: readonly QueryKey[]): Promise<void> {
  await Promise.all(keys.map((queryKey) => qc.invalidateQueries({ queryKey })));
}

/** What a successful mutation does to the cache, in this order. */
export interface Touches<TData, TVars> {
  /** Puts the answer into the cache. */
  write?: (data: TData, vars: TVars) => void;
  /** Keys fetched again, awaited. */
  refresh?: (data: TData, vars: TVars) => readonly QueryKey[];
  /** Keys of queries that ask the model service: marked stale, not awaited. */
  background?: readonly QueryKey[];
}

/**
 * Mutation options that apply `touches` on success before the caller's own `onSuccess`, with
 * `mutationFn` set last so that no callback can replace it.
 */
export function mutationWith<TData, TVars>(
  qc: QueryClient,
  callbacks: MutationCallbacks<TData, TVars>,
  touches: Touches<TData, TVars>,
  mutationFn: (vars: TVars) => Promise<TData>,
): MutationOptions<TData, TVars> {
  return {
    ...callbacks,
    onSuccess: async (...args) => {
      const [data, vars] = args;
      touches.write?.(data, vars);
      for (const queryKey of touches.background ?? []) void qc.invalidateQueries({ queryKey });
      await refresh(qc, touches.refresh?.(data, vars) ?? []);
      return callbacks.onSuccess?.(...args);
    },
    mutationFn,
  };
}
