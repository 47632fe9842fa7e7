import { useNavigate } from '@tanstack/react-router';
import { useState } from 'react';
import { Button } from '../kit/components/Button';
import { toast } from '../kit/components/Notices';
import { Spinner } from '../kit/components/Spinner';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '../kit/components/Tabs';
import { useCreateNotebook, useListDocuments, useListNotebooks } from '../shell/bridge/documents';
import type { Document } from '../shell/bridge/types';
import { TextDialog } from './components/dialogs';
import { DocumentsTab } from './components/DocumentsTab';
import { NotebooksTab } from './components/NotebooksTab';
import { useDropImport, useImportDocuments, useResumeUnfinishedPass } from './components/useImport';
import {
  DOCUMENT_SORTS,
  LIBRARY_SORT_KEY,
  LIBRARY_TAB_KEY,
  LIBRARY_TABS,
  type LibraryTab,
  NOTEBOOK_SORT_KEY,
  NOTEBOOK_SORTS,
  readChoice,
  writeChoice,
} from './model/preferences';
import './library.css';
import { errorText } from '../kit/model/errorText';

function useStoredChoice<T extends string>(key: string, allowed: readonly T[], fallback: T) {
  const [value, setValue] = useState(() => readChoice(key, allowed, fallback));
  const set = (next: T) => {
    setValue(next);
    writeChoice(key, next);
  };
  return [value, set] as const;
}

export function LibraryPage() {
  const documents = useListDocuments();
  const notebooks = useListNotebooks();
  const navigate = useNavigate();
  const [tab, setTab] = useStoredChoice<LibraryTab>(LIBRARY_TAB_KEY, LIBRARY_TABS, 'documents');
  const [docSort, setDocSort] = useStoredChoice(LIBRARY_SORT_KEY, DOCUMENT_SORTS.map((s) => s.value), 'recent');
  const [nbSort, setNbSort] = useStoredChoice(NOTEBOOK_SORT_KEY, NOTEBOOK_SORTS.map((s) => s.value), 'recent');
  // Filters live on the page, not in the tabs, so showing the other tab keeps them.
  const [docQuery, setDocQuery] = useState('');
  const [nbQuery, setNbQuery] = useState('');
  const [creating, setCreating] = useState(false);
  const create = useCreateNotebook();

  const wasEmpty = documents.data?.length === 0;
  const afterImport = (emptyBefore: boolean, imported: Document[]) => {
    const [only] = imported;
    if (emptyBefore && imported.length === 1 && only) {
      void navigate({ to: '/document/$documentId', params: { documentId: only.id } });
    }
  };
  const picker = useImportDocuments();
  // Only once the grid can show (the notebooks answered, or failed): the pass's first book then
  // waits for the grid's first paint instead of the loading state's.
  useResumeUnfinishedPass(notebooks.isPending ? undefined : documents.data, picker.resume);
  const drop = useDropImport((imported) => afterImport(wasEmpty, imported), picker.isImporting);
  const busy = picker.isImporting || drop.isImporting;
  const progress = picker.progress ?? drop.progress;
  const runPicker = () => {
    const emptyBefore = wasEmpty;
    void picker.pickAndImport().then((imported) => afterImport(emptyBefore, imported));
  };

  return (
    <section className="screen library" aria-labelledby="screen-title">
      <Tabs value={tab} onValueChange={(v) => setTab(v === 'notebooks' ? 'notebooks' : 'documents')}>
        <header className="library-header">
          <h1 id="screen-title" className="screen-title">
            Library
          </h1>
          <TabsList>
            <TabsTrigger value="documents">Documents</TabsTrigger>
            <TabsTrigger value="notebooks">Notebooks</TabsTrigger>
          </TabsList>
          <div className="library-actions">
            <Button variant="outline" onClick={() => setCreating(true)}>
              New notebook
            </Button>
            <Button disabled={busy} onClick={runPicker}>
              {busy ? (
                <>
                  <Spinner /> Importing…
                </>
              ) : (
                'Import'
              )}
            </Button>
          </div>
        </header>
        <TabsContent value="documents">
          <DocumentsTab
            documents={documents}
            notebooks={notebooks}
            query={docQuery}
            onQuery={setDocQuery}
            sort={docSort}
            onSort={setDocSort}
            busy={busy}
            onImport={runPicker}
          />
        </TabsContent>
        <TabsContent value="notebooks">
          <NotebooksTab
            notebooks={notebooks}
            query={nbQuery}
            onQuery={setNbQuery}
            sort={nbSort} onSort={setNbSort} onNewNotebook={() => setCreating(true)} />
        </TabsContent>
      </Tabs>
      <TextDialog
        open={creating}
        onOpenChange={setCreating}
        title="New notebook"
        initial=""
        placeholder="e.g. Cognitive Psychology"
        submitLabel="Create"
        requireText
        onSubmit={async (title) => {
          try {
            await create.mutateAsync(title);
            setCreating(false);
          } catch (error) {
            toast.error(`Could not create notebook: ${errorText(error)}`);
          }
        }}
      />
      {(drop.isImporting || progress) && (
        <div className="library-drop-status" role="status">
          {progress ? `Importing documents… ${progress.done} of ${progress.total}` : 'Importing documents…'}
        </div>
      )}
      {drop.isDragOver && (
        <div className="library-drop-overlay" aria-hidden="true">
          Drop to import
        </div>
      )}
    </section>
  );
}
