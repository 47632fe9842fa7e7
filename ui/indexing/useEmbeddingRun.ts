import { useCallback, useRef, useState } from 'react';
import { toast } from '../kit/components/Notices';
import { errorText } from '../kit/model/errorText';
import { embedDocuments, llmCancel } from '../shell/bridge/assistant';
import { onEmbedProgress } from '../shell/bridge/events';
import { useRefreshIndexStates } from '../shell/bridge/indexing';
import type { Coverage } from '../shell/bridge/types';
import { skippedNotice } from './model/embedRun';

/**
 * One embedding run at a time for a view: progress from the run's own events, a cooperative stop,
 * and the index records fetched again however it ends.
 */
export function useEmbeddingRun(refreshScope: 'all' | 'coverage' = 'all') {
  const [running, setRunning] = useState(false);
  const [progress, setProgress] = useState<Coverage | null>(null);
  const requestId = useRef<string | null>(null);
  const refreshStates = useRefreshIndexStates();

  const run = useCallback(
    async (documentIds: string[], onError: (text: string) => void) => {
      if (requestId.current) return;
      const id = crypto.randomUUID();
      requestId.current = id;
      setRunning(true);
      setProgress(null);
      const unsubscribe = await onEmbedProgress(id, setProgress);
      try {
        const notice = skippedNotice(await embedDocuments(id, documentIds));
        if (notice) toast.warning(notice.title, { description: notice.description, duration: 20_000 });
      } catch (error) {
        onError(errorText(error));
      } finally {
        unsubscribe();
        requestId.current = null;
        setProgress(null);
        setRunning(false);
        await refreshStates(refreshScope);
      }
    },
    [refreshStates, refreshScope],
  );

  /** Ends the run after the batch under way; the vectors stored so far stay. */
  const stop = useCallback(() => {
    if (requestId.current) void llmCancel(requestId.current);
  }, []);

  return { running, progress, run, stop };
}
