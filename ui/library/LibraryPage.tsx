import type { UseQueryResult } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { Button } from '../kit/components/Button';
import { Spinner } from '../kit/components/Spinner';
import { listDocuments, listNotebooks } from '../shell/bridge/documents';
import { Placeholder } from '../shell/components/Placeholder';

interface ListProps<T> {
  title: string;
  noun: string;
  query: UseQueryResult<T[]>;
  render: (item: T) => ReactNode;
  empty: string;
}

/** A list that shows its loading state and its failure, never an empty list in place of a failure. */
function QueryList<T extends { id: string }>({ title, noun, query, render, empty }: ListProps<T>) {
  let body: ReactNode;
  if (query.isPending) {
    body = (
      <p className="screen-muted" role="status">
        <Spinner /> Loading {noun}…
      </p>
    );
  } else if (query.isError) {
    body = (
      <div className="screen-failure" role="alert">
        <p>
          Could not load {noun}: {query.error.message}
        </p>
        <Button variant="outline" size="sm" onClick={() => void query.refetch()}>
          Retry
        </Button>
      </div>
    );
  } else if (query.data.length === 0) {
    body = <p className="screen-muted">{empty}</p>;
  } else {
    body = <ul className="screen-list">{query.data.map((item) => <li key={item.id}>{render(item)}</li>)}</ul>;
  }
  return (
    <section className="screen-section" aria-label={title}>
      <h2>{title}</h2>
      {body}
    </section>
  );
}

export function LibraryPage() {
  const documents = listDocuments();
  const notebooks = listNotebooks();
  return (
    <Placeholder title="Library">
      <QueryList title="Documents" noun="documents" query={documents} empty="No documents yet." render={(d) => d.title} />
      <QueryList title="Notebooks" noun="notebooks" query={notebooks} empty="No notebooks yet." render={(n) => n.title} />
    </Placeholder>
  );
}
