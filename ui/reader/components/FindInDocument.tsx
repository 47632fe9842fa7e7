import { type KeyboardEvent, useEffect, useRef, useState } from 'react';
import { CloseIcon, SearchIcon } from '../../kit/components/icons';
import { Spinner } from '../../kit/components/Spinner';
import { cn } from '../../kit/model/cn';
import type { FindResult } from '../model/find';
import './reader.css';

export const FIND_DELAY_MS = 250;
export const FIND_MIN_LENGTH = 2;

export interface FindInDocumentProps<R extends FindResult> {
  runSearch: (query: string, signal: AbortSignal) => Promise<R[]>;
  onJump: (result: R) => void;
  onClose?: () => void;
  /** Full width, without a close button (inside the sidebar). */
  embedded?: boolean;
}

export const matchCount = (n: number) => `${n} ${n === 1 ? 'match' : 'matches'}`;

/** A search box over the document: waits for a pause in typing, aborts searches the query outran. */
export function FindInDocument<R extends FindResult>({ runSearch, onJump, onClose, embedded = false }: FindInDocumentProps<R>) {
  const [query, setQuery] = useState('');
  const [results, setResults] = useState<R[]>([]);
  const [working, setWorking] = useState(false);
  const [searched, setSearched] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const search = useRef(runSearch);
  search.current = runSearch;

  useEffect(() => input.current?.focus(), []);

  useEffect(() => {
    const trimmed = query.trim();
    if (trimmed.length < FIND_MIN_LENGTH) {
      setResults([]);
      setWorking(false);
      setSearched(false);
      return;
    }
    setWorking(true);
    const controller = new AbortController();
    const timer = setTimeout(() => {
      search
        .current(trimmed, controller.signal)
        .then((found) => {
          if (controller.signal.aborted) return;
          setResults(found);
          setSearched(true);
        })
        .catch(() => {
          // a failed search keeps the previous results
        })
        .finally(() => {
          if (!controller.signal.aborted) setWorking(false);
        });
    }, FIND_DELAY_MS);
    return () => {
      clearTimeout(timer);
      controller.abort();
    };
  }, [query]);

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'Escape' && onClose) {
      e.preventDefault();
      onClose();
    }
  };

  return (
    <div className={cn('find-panel', embedded && 'is-embedded')} role="search">
      <div className="find-field">
        <SearchIcon aria-hidden="true" />
        <input
          ref={input}
          type="search"
          placeholder="Find in document…"
          aria-label="Find in document"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          onKeyDown={onKeyDown}
        />
        {working && <Spinner aria-label="Searching" />}
        {!embedded && onClose && (
          <button type="button" className="find-close" aria-label="Close find" onClick={onClose}>
            <CloseIcon aria-hidden="true" />
          </button>
        )}
      </div>
      {results.length > 0 ? (
        <>
          <p className="find-count" role="status">
            {matchCount(results.length)}
          </p>
          <ul className="find-results">
            {results.map((r) => (
              <li key={r.id}>
                <button type="button" className="find-result" onClick={() => onJump(r)}>
                  <span className="find-result-label">{r.label}</span>
                  <span className="find-result-text">
                    {r.pre}
                    <mark>{r.match}</mark>
                    {r.post}
                  </span>
                </button>
              </li>
            ))}
          </ul>
        </>
      ) : (
        searched && !working && <p className="find-none" role="status">No matches</p>
      )}
    </div>
  );
}
