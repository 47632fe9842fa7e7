import type { UseQueryResult } from '@tanstack/react-query';
import { Link } from '@tanstack/react-router';
import { Button } from '../../kit/components/Button';
import { Spinner } from '../../kit/components/Spinner';
import type { Document, Notebook } from '../../shell/bridge/types';
import { continueCandidate, filterAndSortDocuments } from '../model/documents';
import { DOCUMENT_SORTS, type DocumentSort } from '../model/preferences';
import { DocumentCard, DocumentCardProbe } from './DocumentCard';
import { EmptyState, Failure, Loading } from './states';
import { LibraryToolbar, nothingMatches } from './Toolbar';
import { VirtualGrid } from './VirtualGrid';

// A 3:4 cover with the title, byline and footer below it, until the probe is measured.
const documentCardHeight = (columnWidth: number) => columnWidth * (4 / 3) + 96;

interface Props {
  documents: UseQueryResult<Document[]>;
  notebooks: UseQueryResult<Notebook[]>;
  /** The filter text; the page keeps it while it is shown. */
  query: string;
  onQuery: (query: string) => void;
  sort: DocumentSort;
  onSort: (sort: DocumentSort) => void;
  busy: boolean;
  onImport: () => void;
}

function ContinueStrip({ documents, notebooks }: { documents: Document[]; notebooks: Notebook[] }) {
  const last = continueCandidate(documents);
  const due = notebooks.reduce((sum, n) => sum + n.dueCount, 0);
  if (!last && due <= 0) return null;
  return (
    <nav className="library-continue" aria-label="Continue">
      {last && (
        <Link to="/document/$documentId" params={{ documentId: last.id }}>
          <span>Continue reading</span> <strong>{last.title}</strong>
        </Link>
      )}
      {due > 0 && (
        <Link to="/review">
          <span>Ready to review</span> <strong>{due} due cards</strong>
        </Link>
      )}
    </nav>
  );
}

export function DocumentsTab({ documents, notebooks, query, onQuery, sort, onSort, busy, onImport }: Props) {
  const lists = [documents, notebooks];
  if (lists.some((q) => q.isPending || (q.isError && q.isFetching))) return <Loading text="Loading Library…" />;
  if (documents.isError || notebooks.isError) {
    return <Failure text="Could not load the Library" onRetry={() => lists.forEach((q) => void q.refetch())} />;
  }
  const all = documents.data ?? [];
  if (all.length === 0) {
    return (
      <EmptyState
        title="Start with a book"
        hint="Import a PDF or EPUB — or drop one on the window. Highlight as you read, and your excerpts become a mind map and flashcards."
      >
        <Button disabled={busy} onClick={onImport}>
          {busy ? (
            <>
              <Spinner /> Importing…
            </>
          ) : (
            'Import a document'
          )}
        </Button>
      </EmptyState>
    );
  }
  const shown = filterAndSortDocuments(all, query, sort);
  return (
    <div className="library-tab">
      <ContinueStrip documents={all} notebooks={notebooks.data ?? []} />
      {all.length > 5 && (
        <LibraryToolbar
          query={query}
          onQuery={onQuery}
          placeholder="Filter by title or author…"
          label="Filter documents"
          sort={sort}
          sorts={DOCUMENT_SORTS}
          onSort={onSort}
          shown={shown.length}
          total={all.length}
        />
      )}
      {shown.length === 0 ? (
        <p className="screen-muted">{nothingMatches(query)}</p>
      ) : (
        <VirtualGrid
          items={shown}
          itemKey={(d) => d.id}
          renderItem={(d) => <DocumentCard document={d} />}
          label="Documents"
          className="library-grid"
          estimateHeight={documentCardHeight}
          probe={<DocumentCardProbe />}
        />
      )}
    </div>
  );
}
