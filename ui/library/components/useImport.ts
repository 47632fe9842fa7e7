import { useEffect, useMemo, useRef, useState } from 'react';
import { toast } from '../../kit/components/Notices';
import {
  importDocuments,
  saveDocumentCover,
  updateDocumentMeta,
  useLibraryCache,
  useRefreshDocuments,
} from '../../shell/bridge/documents';
import { listen } from '../../shell/bridge/events';
import { openDialog } from '../../shell/bridge/invoke';
import type { Document } from '../../shell/bridge/types';
import { ExclusiveOperation } from '../../shell/model/exclusive';
import { lazyBookReaders } from '../books/readers';
import { errorText } from '../../kit/model/errorText';
import { nextPaint, quietPage } from '../../kit/model/nextPaint';
import { type PipelineDeps, runImportPipeline, runMetadataPass, unfinishedPdfs } from '../model/importPipeline';
import { unreadableBooks } from '../model/unreadableBooks';

/** How far the metadata pass of the running import has come. */
export interface PassProgress {
  done: number;
  total: number;
}

const ignoreProgress = () => {};

/** The import pipeline's calls into the core, the cache and the notices. */
export function usePipelineDeps(onProgress: (progress: PassProgress) => void = ignoreProgress): PipelineDeps {
  const refresh = useRefreshDocuments();
  const library = useLibraryCache();
  return useMemo(
    () => ({
      importDocuments,
      // The shown list; after a refresh it is the stored one.
      listDocuments: library.shown,
      updateDocumentMeta,
      saveDocumentCover,
      books: lazyBookReaders,
      refresh,
      notifyError: (text: string) => toast.error(text),
      notifyInfo: (text: string) => toast.info(text),
      onProgress: (done: number, total: number) => onProgress({ done, total }),
      // Each card shows its book's metadata as soon as that book is done.
      onDocumentDone: async (id: string, failure: string | null) => {
        unreadableBooks.mark(id, failure);
        await library.reloadOne(id);
      },
      afterPaint: nextPaint,
      whenQuiet: () => quietPage(),
    }),
    [refresh, library, onProgress],
  );
}

/**
 * One exclusive "import" per hook instance, with the failure notice and its "Retry". The operation
 * lasts until the metadata pass has ended, so a second import cannot start a second pass meanwhile.
 */
function useExclusiveImport() {
  const [isImporting, setImporting] = useState(false);
  const [progress, setProgress] = useState<PassProgress | null>(null);
  const operation = useRef<ExclusiveOperation | null>(null);
  operation.current ??= new ExclusiveOperation((running) => {
    setImporting(running !== null);
    if (running === null) setProgress(null);
  });
  const deps = usePipelineDeps(setProgress);

  /** Runs `body` in the operation; answers the new documents as soon as they are known. */
  const start = (body: (imported: (documents: Document[]) => void) => Promise<void>) =>
    new Promise<Document[]>((resolve) => {
      void operation.current?.run('import', () => body(resolve)).finally(() => resolve([]));
    });

  const attempt = async (paths: string[], imported: (documents: Document[]) => void) => {
    const run = await runImportPipeline(paths, deps);
    if (run.error !== undefined) {
      toast.error(`Import failed: ${errorText(run.error)}`, {
        action: { label: 'Retry', onClick: () => void start((again) => attempt(paths, again)) },
      });
    }
    imported(run.documents);
    await run.pass;
  };
  /** The pass over documents an earlier import left unfinished, in the same operation. */
  const resume = (documents: Document[]) =>
    start(async (imported) => {
      imported([]);
      await runMetadataPass(documents, deps);
    });
  return { isImporting, progress, start, attempt, resume };
}

export function useImportDocuments() {
  const { isImporting, progress, start, attempt, resume } = useExclusiveImport();
  const pickAndImport = () =>
    start(async (imported) => {
      let paths: string[] | null;
      try {
        paths = await openDialog({ multiple: true, filters: [{ name: 'Documents', extensions: ['pdf', 'epub'] }] });
      } catch (error) {
        toast.error(`Could not open the document picker: ${errorText(error)}`);
        return;
      }
      if (paths) await attempt(paths, imported);
    });
  return { pickAndImport, isImporting, progress, resume };
}

/**
 * Once the list has loaded, runs the pass over the PDFs an interrupted import left without a
 * page count (title, metadata, cover), skipping those this session already failed to read.
 */
export function useResumeUnfinishedPass(listed: Document[] | undefined, resume: (documents: Document[]) => unknown) {
  const started = useRef(false);
  const latest = useRef(resume);
  latest.current = resume;
  useEffect(() => {
    if (listed === undefined || started.current) return;
    const unfinished = unfinishedPdfs(listed).filter((d) => unreadableBooks.reason(d.id) === undefined);
    if (unfinished.length === 0) {
      started.current = true;
      return;
    }
    // Once the frames that show the list have painted and the page is quiet: the pass's progress line
    // and busy buttons render the page again, a task that would hold the frame after the first (the
    // one that shows the list settled) if it ran between them. A list replaced before then is the
    // one passed over.
    let cancelled = false;
    void quietPage().then(() => {
      if (cancelled) return;
      started.current = true;
      void latest.current(unfinished);
    });
    return () => {
      cancelled = true;
    };
  }, [listed]);
}

export function useDropImport(onImported: (documents: Document[]) => void, disabled: boolean) {
  const { isImporting, progress, start, attempt } = useExclusiveImport();
  const [isDragOver, setDragOver] = useState(false);
  const latest = useRef({ onImported, disabled, start, attempt });
  latest.current = { onImported, disabled, start, attempt };

  useEffect(() => {
    const stops = [
      listen('shell-drag-enter', () => setDragOver(true)),
      listen('shell-drag-leave', () => setDragOver(false)),
      listen('shell-drag-drop', (payload) => {
        setDragOver(false);
        const now = latest.current;
        if (now.disabled) return;
        void now.start((imported) => now.attempt(payload.paths, imported)).then((docs) => latest.current.onImported(docs));
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }, []);
  return { isDragOver, isImporting, progress };
}
