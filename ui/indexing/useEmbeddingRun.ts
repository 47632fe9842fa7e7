import { useCallback, useSyncExternalStore } from 'react';
import { toast } from '../kit/components/Notices';
import { errorText } from '../kit/model/errorText';
import { embedDocuments, llmCancel } from '../shell/bridge/assistant';
import { onEmbedProgress } from '../shell/bridge/events';
import { useRefreshIndexStates } from '../shell/bridge/indexing';
import type { Coverage } from '../shell/bridge/types';
import { embedRunNotice } from './model/embedRun';

interface RunState {
  requestId: string;
  progress: Coverage | null;
}

// Runs live here rather than in the view that started them: a view closed and opened again during
// a run (a popover) shows its progress and offers no second run of the same sources.
const runs = new Map<string, RunState>();
const listeners = new Set<() => void>();

function setRun(key: string, state: RunState | null) {
  if (state) runs.set(key, state);
  else runs.delete(key);
  for (const listener of listeners) listener();
}

function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/**
 * One embedding run at a time per `key` (what it embeds, such as one source): progress from the
 * run's own events, a cooperative stop, and the index records fetched again however it ends.
 */
export function useEmbeddingRun(key: string, refreshScope: 'all' | 'coverage' = 'all') {
  const current = useSyncExternalStore(subscribe, () => runs.get(key) ?? null);
  const refreshStates = useRefreshIndexStates();

  const run = useCallback(
    async (documentIds: string[], onError: (text: string) => void) => {
      if (runs.has(key)) return;
      const requestId = crypto.randomUUID();
      setRun(key, { requestId, progress: null });
      const unsubscribe = await onEmbedProgress(requestId, (progress) => {
        if (runs.get(key)?.requestId === requestId) setRun(key, { requestId, progress });
      });
      try {
        const notice = embedRunNotice(await embedDocuments(requestId, documentIds));
        if (notice) toast[notice.kind](notice.title, { description: notice.description, duration: 20_000 });
      } catch (error) {
        onError(errorText(error));
      } finally {
        unsubscribe();
        setRun(key, null);
        await refreshStates(refreshScope);
      }
    },
    [key, refreshStates, refreshScope],
  );

  /** Ends the run after the batch under way; the vectors stored so far stay. */
  const stop = useCallback(() => {
    const requestId = runs.get(key)?.requestId;
    if (requestId) void llmCancel(requestId);
  }, [key]);

  return { running: current !== null, progress: current?.progress ?? null, run, stop };
}
