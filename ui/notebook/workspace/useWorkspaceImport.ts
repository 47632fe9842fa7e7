import { useRef, useState } from 'react';
import { toast } from '../../kit/components/Notices';
import { openDialog } from '../../shell/bridge/invoke';
import type { Document, ImportOutcome } from '../../shell/bridge/types';
import { usePipelineDeps } from '../../library/components/useImport';
import { runImportPipeline } from '../../library/model/importPipeline';
import { errorText } from '../../kit/model/errorText';

/**
 * The import picker for a notebook. It answers every chosen document, the ones already in the
 * library too: importing a known file into a notebook should still put it on the shelf.
 */
export function useWorkspaceImport() {
  const deps = usePipelineDeps();
  const [importing, setImporting] = useState(false);
  const running = useRef(false);

  const pickAndImport = async (): Promise<Document[]> => {
    if (running.current) return [];
    running.current = true;
    setImporting(true);
    try {
      let paths: string[] | null;
      try {
        paths = await openDialog({ multiple: true, filters: [{ name: 'Documents', extensions: ['pdf', 'epub'] }] });
      } catch (error) {
        toast.error(`Could not open the document picker: ${errorText(error)}`);
        return [];
      }
      if (!paths) return [];
      let outcomes: ImportOutcome[] = [];
      const run = await runImportPipeline(paths, {
        ...deps,
        importDocuments: async (kept) => (outcomes = await deps.importDocuments(kept)),
      });
      if (run.error !== undefined) toast.error(`Import failed: ${errorText(run.error)}`);
      await run.pass;
      return outcomes.map((o) => o.document);
    } catch (error) {
      toast.error(`Import failed: ${errorText(error)}`);
      return [];
    } finally {
      running.current = false;
      setImporting(false);
    }
  };
  return { pickAndImport, importing };
}
