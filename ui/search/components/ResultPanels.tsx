import type { UseQueryResult } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { SnippetText } from '../../kit/components/SnippetText';
import { Spinner } from '../../kit/components/Spinner';
import { cardTitle } from '../../kit/model/cardTitle';
import { errorText } from '../../kit/model/errorText';
import type { ContentHit, Notebook, SearchHit } from '../../shell/bridge/types';
import { type Shown, groupByDocument, narrowingNote } from '../model/results';

function QuoteIcon() {
  return (
    <svg width="14" height="14" viewBox="0 0 24 24" fill="currentColor" aria-hidden="true">
      <path d="M7 6h4v6H8c0 2 1 3 3 3v3c-4 0-6-2-6-6V6h2zm10 0h4v6h-3c0 2 1 3 3 3v3c-4 0-6-2-6-6V6h2z" />
    </svg>
  );
}

export interface PanelProps<T> {
  query: UseQueryResult<T[]>;
  searching: boolean;
  shown: Shown<T> | null;
  /** How many hits can be shown, for the narrowing note. */
  limit: number;
  loading: string;
  empty: string;
  children: (hits: T[]) => ReactNode;
}

/** What every results panel shows before, instead of and above its hits. */
export function ResultsPanel<T>({ query, searching, shown, limit, loading, empty, children }: PanelProps<T>) {
  if (!searching) return <p className="search-message">Type at least two characters</p>;
  if (query.isError) return <p className="search-message search-failed" role="alert">{`Search failed: ${errorText(query.error)}`}</p>;
  if (!shown) {
    return (
      <p className="search-message" role="status">
        <Spinner /> {loading}
      </p>
    );
  }
  if (shown.hits.length === 0) return <p className="search-message">{empty}</p>;
  return (
    <>
      {shown.more && <p className="search-note">{narrowingNote(limit)}</p>}
      {children(shown.hits)}
    </>
  );
}

export function PageHitGroups({ hits, onOpen }: { hits: ContentHit[]; onOpen: (hit: ContentHit) => void }) {
  return (
    <div className="search-groups">
      {groupByDocument(hits).map((group) => (
        <section key={group.documentId} className="search-group" aria-label={group.title}>
          <h2 className="search-group-title">
            <span>{group.title}</span>
            <span className="search-group-count">{group.hits.length}</span>
          </h2>
          <ul className="search-hits">
            {group.hits.map((hit) => (
              <li key={`${hit.page}`}>
                <button type="button" className="search-hit" onClick={() => onOpen(hit)}>
                  <span className="search-hit-label">{`Page ${hit.page}`}</span>
                  <SnippetText snippet={hit.snippet} className="search-hit-snippet" />
                </button>
              </li>
            ))}
          </ul>
        </section>
      ))}
    </div>
  );
}

export function CardHitList({
  hits,
  notebooks,
  onOpen,
}: {
  hits: SearchHit[];
  notebooks: readonly Notebook[];
  onOpen: (hit: SearchHit) => void;
}) {
  return (
    <ul className="search-hits">
      {hits.map((hit) => (
        <li key={hit.card.id}>
          <button type="button" className="search-hit" onClick={() => onOpen(hit)}>
            <span className="search-hit-label">
              <QuoteIcon />
              {notebooks.find((n) => n.id === hit.card.notebookId)?.title ?? 'Card'}
            </span>
            {hit.card.displayTitle?.trim() && <span className="search-hit-title">{cardTitle(hit.card)}</span>}
            <SnippetText snippet={hit.snippet} className="search-hit-snippet" />
          </button>
        </li>
      ))}
    </ul>
  );
}
