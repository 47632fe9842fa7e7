// The reader's side panel: the book's contents, the excerpts of this document and find in book.
import { useEffect, useRef, useState } from 'react';
import { cn } from '../../../kit/model/cn';
import { ExcerptList } from '../../../notebook/cards/components/ExcerptList';
import type { Card } from '../../../shell/bridge/types';
import type { FlatEntry } from '../model/contents';
import type { EpubSearchMatch } from './EpubView';

export type SidebarTab = 'contents' | 'excerpts' | 'find';

export interface EpubSidebarProps {
  tab: SidebarTab;
  onTab: (tab: SidebarTab) => void;
  contents: FlatEntry[];
  activeEntryId: number | null;
  onEntry: (entry: FlatEntry) => void;
  cards: Card[];
  selectedCardId: string | null;
  onCard: (card: Card) => void;
  search: (query: string, signal: AbortSignal, onMatch: (match: EpubSearchMatch) => void) => Promise<unknown>;
  onResult: (match: EpubSearchMatch) => void;
}

const TABS: Array<[SidebarTab, string]> = [
  ['contents', 'Contents'],
  ['excerpts', 'Excerpts'],
  ['find', 'Find'],
];

export function EpubSidebar(props: EpubSidebarProps) {
  const { tab, onTab } = props;
  return (
    <aside className="epub-sidebar" aria-label="Reader sidebar">
      <div className="epub-sidebar-tabs" role="tablist">
        {TABS.map(([id, label]) => (
          <button key={id} type="button" role="tab" aria-selected={tab === id} className={cn('epub-sidebar-tab', tab === id && 'active')} onClick={() => onTab(id)}>
            {label}
          </button>
        ))}
      </div>
      <div className="epub-sidebar-body" role="tabpanel">
        {tab === 'contents' && <ContentsPanel {...props} />}
        {tab === 'excerpts' &&
          (props.cards.length === 0 ? (
            <p className="epub-sidebar-empty">No excerpts from this source yet. Select text in the book to make one.</p>
          ) : (
            <ExcerptList cards={props.cards} cardTags={[]} selectedCardId={props.selectedCardId} onCardClick={props.onCard} />
          ))}
        {tab === 'find' && <FindPanel search={props.search} onResult={props.onResult} />}
      </div>
    </aside>
  );
}

function ContentsPanel({ contents, activeEntryId, onEntry }: EpubSidebarProps) {
  if (contents.length === 0) return <p className="epub-sidebar-empty">This source has no table of contents</p>;
  return (
    <ul className="epub-contents">
      {contents.map((entry) => (
        <li key={entry.id}>
          <button
            type="button"
            className={cn('epub-contents-entry', entry.id === activeEntryId && 'active')}
            aria-current={entry.id === activeEntryId ? 'location' : undefined}
            style={{ paddingLeft: 12 + entry.depth * 14 }}
            onClick={() => onEntry(entry)}
          >
            {entry.label || 'Untitled'}
          </button>
        </li>
      ))}
    </ul>
  );
}

function FindPanel({ search, onResult }: Pick<EpubSidebarProps, 'search' | 'onResult'>) {
  const [query, setQuery] = useState('');
  const [matches, setMatches] = useState<EpubSearchMatch[]>([]);
  const [state, setState] = useState<'idle' | 'searching' | 'done'>('idle');
  const input = useRef<HTMLInputElement>(null);
  const running = useRef<AbortController | null>(null);
  useEffect(() => {
    input.current?.focus();
    return () => running.current?.abort();
  }, []);

  const run = async (text: string) => {
    running.current?.abort();
    const q = text.trim();
    setMatches([]);
    if (q === '') {
      setState('idle');
      return;
    }
    const controller = new AbortController();
    running.current = controller;
    setState('searching');
    await search(q, controller.signal, (m) => setMatches((list) => [...list, m]));
    if (!controller.signal.aborted) setState('done');
  };

  return (
    <div className="epub-find">
      <form
        role="search"
        onSubmit={(e) => {
          e.preventDefault();
          void run(query);
        }}
      >
        <input ref={input} className="kit-input" type="search" aria-label="Find in book" placeholder="Find in book" value={query} onChange={(e) => setQuery(e.currentTarget.value)} />
      </form>
      {state === 'searching' && <p className="epub-sidebar-empty">Searching…</p>}
      {state === 'done' && <p className="epub-find-count">{matches.length === 1 ? '1 match' : `${matches.length} matches`}</p>}
      <ul className="epub-find-results">
        {matches.map((m) => (
          <li key={m.id}>
            <button type="button" onClick={() => onResult(m)}>
              {m.label && <span className="epub-find-label">{m.label}</span>}
              <span className="epub-find-excerpt">
                {m.pre}
                <mark>{m.match}</mark>
                {m.post}
              </span>
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
