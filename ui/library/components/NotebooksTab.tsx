import type { UseQueryResult } from '@tanstack/react-query';
import { Button } from '../../kit/components/Button';
import type { Notebook } from '../../shell/bridge/types';
import { sortNotebooks } from '../model/documents';
import { NOTEBOOK_SORTS, type NotebookSort } from '../model/preferences';
import { NotebookCard } from './NotebookCard';
import { EmptyState, Failure, Loading } from './states';
import { LibraryToolbar, nothingMatches } from './Toolbar';
import { VirtualGrid } from './VirtualGrid';

// A 16:9 cover with the title and counts below it.
const notebookCardHeight = (columnWidth: number) => columnWidth * (9 / 16) + 80;

interface Props {
  notebooks: UseQueryResult<Notebook[]>;
  /** The filter text; the page keeps it while it is shown. */
  query: string;
  onQuery: (query: string) => void;
  sort: NotebookSort;
  onSort: (sort: NotebookSort) => void;
  onNewNotebook: () => void;
}

export function NotebooksTab({ notebooks, query, onQuery, sort, onSort, onNewNotebook }: Props) {
  if (notebooks.isPending) return <Loading text="Loading notebooks…" />;
  if (notebooks.isError) return <Failure text="Could not load notebooks" onRetry={() => void notebooks.refetch()} />;
  const all = notebooks.data;
  if (all.length === 0) {
    return (
      <EmptyState
        title="No notebooks yet"
        hint="A notebook gathers the excerpts, mind map, and flashcards for what you're studying. One is created automatically when you highlight a document."
      >
        <Button onClick={onNewNotebook}>New notebook</Button>
      </EmptyState>
    );
  }
  const shown = sortNotebooks(all, query, sort);
  return (
    <div className="library-tab">
      {all.length > 5 && (
        <LibraryToolbar
          query={query}
          onQuery={onQuery}
          placeholder="Filter notebooks…"
          label="Filter notebooks"
          sort={sort}
          sorts={NOTEBOOK_SORTS}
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
          itemKey={(n) => n.id}
          renderItem={(n) => <NotebookCard notebook={n} />}
          label="Notebooks"
          className="library-grid library-grid-wide"
          estimateHeight={notebookCardHeight}
        />
      )}
    </div>
  );
}
