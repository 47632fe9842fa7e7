import { useCallback, useEffect, useRef, useState } from 'react';
import { toast } from '../kit/components/Notices';
import { useRefreshAfterIndexing } from '../shell/bridge/indexing';
import type { Document } from '../shell/bridge/types';
import {
  type BackgroundDeps,
  type BulkProgress,
  bulkRunNotice,
  indexSourceInBackground,
  indexUnindexed,
  unindexedDocuments,
} from './model/background';
import { backgroundDeps } from './readers';

/**
 * The background run over every unindexed source. Unmounting aborts it; `stop` aborts it too and
 * leaves the screen with the stamps as far as the run got. Every end refreshes the document list
 * and the page searches; the closing notice shows only while the screen is still there.
 */
export function useIndexAllSources(deps: BackgroundDeps = backgroundDeps) {
  const [progress, setProgress] = useState<BulkProgress | null>(null);
  const controller = useRef<AbortController | null>(null);
  const mounted = useRef(true);
  const refreshAfter = useRefreshAfterIndexing();

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      controller.current?.abort();
    };
  }, []);

  const start = useCallback(
    async (documents: readonly Document[]) => {
      if (controller.current || unindexedDocuments(documents).length === 0) return;
      const run = new AbortController();
      controller.current = run;
      const failures = await indexUnindexed(documents, run.signal, {
        indexOne: (doc, signal) => indexSourceInBackground(doc, signal, deps),
        onProgress: (p) => {
          if (mounted.current) setProgress(p);
        },
        warn: (message) => console.warn(message),
      });
      controller.current = null;
      if (mounted.current) setProgress(null);
      // Stamps may have changed however the run ended, also when the screen was left meanwhile.
      await refreshAfter();
      if (failures === null || !mounted.current) return;
      const notice = bulkRunNotice(failures);
      if (notice.kind === 'success') toast.success(notice.text);
      else toast.warning(notice.text);
    },
    [deps, refreshAfter],
  );

  const stop = useCallback(() => controller.current?.abort(), []);

  return { progress, start, stop };
}
