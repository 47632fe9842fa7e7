import { useEffect, useMemo, useRef, useState } from 'react';
import { toast } from '../../kit/components/Notices';
import { importDocuments, saveDocumentCover, updateDocumentMeta, useRefreshDocuments } from '../../shell/bridge/documents';
import { listen } from '../../shell/bridge/events';
import { openDialog } from '../../shell/bridge/invoke';
import type { Document } from '../../shell/bridge/types';
import { ExclusiveOperation } from '../../shell/model/exclusive';
import { lazyBookReaders } from '../books/readers';
import { type PipelineDeps, runImportPipeline } from '../model/importPipeline';

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

function usePipelineDeps(): PipelineDeps {
  const refresh = useRefreshDocuments();
  return useMemo(
    () => ({
      importDocuments,
      updateDocumentMeta,
      saveDocumentCover,
      books: lazyBookReaders,
      refresh,
      notifyError: (text: string) => toast.error(text),
      notifyInfo: (text: string) => toast.info(text),
    }),
    [refresh],
  );
}

/** One exclusive "import" per hook instance, with the failure notice and its "Retry". */
function useExclusiveImport() {
  const [isImporting, setImporting] = useState(false);
  const operation = useRef<ExclusiveOperation | null>(null);
  operation.current ??= new ExclusiveOperation((running) => setImporting(running !== null));
  const deps = usePipelineDeps();

  const attempt = async (paths: string[]): Promise<Document[]> => {
    try {
      return await runImportPipeline(paths, deps);
    } catch (error) {
      toast.error(`Import failed: ${errorText(error)}`, {
        action: {
          label: 'Retry',
          onClick: () => void operation.current?.run('import', () => attempt(paths)),
        },
      });
      return [];
    }
  };
  const run = async (body: () => Promise<Document[]>) => (await operation.current?.run('import', body)) ?? [];
  return { isImporting, attempt, run };
}

export function useImportDocuments() {
  const { isImporting, attempt, run } = useExclusiveImport();
  const pickAndImport = () =>
    run(async () => {
      let paths: string[] | null;
      try {
        paths = await openDialog({ multiple: true, filters: [{ name: 'Documents', extensions: ['pdf', 'epub'] }] });
      } catch (error) {
        toast.error(`Could not open the document picker: ${errorText(error)}`);
        return [];
      }
      return paths ? attempt(paths) : [];
    });
  return { pickAndImport, isImporting };
}

export function useDropImport(onImported: (documents: Document[]) => void, disabled: boolean) {
  const { isImporting, attempt, run } = useExclusiveImport();
  const [isDragOver, setDragOver] = useState(false);
  const latest = useRef({ onImported, disabled, attempt, run });
  latest.current = { onImported, disabled, attempt, run };

  useEffect(() => {
    const stops = [
      listen('shell-drag-enter', () => setDragOver(true)),
      listen('shell-drag-leave', () => setDragOver(false)),
      listen('shell-drag-drop', (payload) => {
        setDragOver(false);
        const now = latest.current;
        if (now.disabled) return;
        void now.run(() => now.attempt(payload.paths)).then((docs) => latest.current.onImported(docs));
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }, []);
  return { isDragOver, isImporting };
}
