import type { UseMutationOptions } from '@tanstack/react-query';
import type { CommandError } from './invoke';

export type MutationOptions<TData, TVars, TCtx = unknown> = UseMutationOptions<TData, CommandError, TVars, TCtx>;

/** What a caller may pass to a mutation hook: every callback but the command itself. */
export type MutationCallbacks<TData, TVars> = Omit<MutationOptions<TData, TVars>, 'mutationFn' | 'mutationKey'>;

/**
 * Mutation options that run `effect` on success before the caller's own `onSuccess`. An effect
 * that returns a promise is awaited (the mutation finishes when its refetches have finished).
 */
export function withEffect<TData, TVars>(
  callbacks: MutationCallbacks<TData, TVars>,
  effect: ((data: TData, vars: TVars) => unknown) | null,
  mutationFn: (vars: TVars) => Promise<TData>,
): MutationOptions<TData, TVars> {
  return {
    ...callbacks,
    onSuccess: async (...args) => {
      await effect?.(args[0], args[1]);
      return callbacks.onSuccess?.(...args);
    },
    mutationFn,
  };
}
