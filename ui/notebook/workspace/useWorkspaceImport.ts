import { useRef, useState } from 'react';
import { toast } from '../../kit/components/Notices';
import { importDocuments, saveDocumentCover, updateDocumentMeta, useRefreshDocuments } from '../../shell/bridge/documents';
import { openDialog } from '../../shell/bridge/invoke';
import type { Document, ImportOutcome } from '../../shell/bridge/types';
import { lazyBookReaders } from '../../library/books/readers';
import { runImportPipeline } from '../../library/model/importPipeline';
import { errorText } from './errors';

/**
 * The import picker for a notebook. It answers every chosen document, the ones already in the
 * library too: importing a known file into a notebook should still put it on the shelf.
 */
export function useWorkspaceImport() {
  const refresh = useRefreshDocuments();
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
      await runImportPipeline(paths, {
        importDocuments: async (kept) => (outcomes = await importDocuments(kept)),
        updateDocumentMeta,
        saveDocumentCover,
        books: lazyBookReaders,
        refresh,
        notifyError: (text) => toast.error(text),
        notifyInfo: (text) => toast.info(text),
      });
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
