import { useQuery } from '@tanstack/react-query';
import { useNavigate, useSearch } from '@tanstack/react-router';
import { useEffect, useMemo, useState } from 'react';
import { SearchIcon } from '../kit/components/icons';
import { InputGroup, InputGroupAddon } from '../kit/components/InputGroup';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '../kit/components/Tabs';
import { useIndexAllSources } from '../indexing/useIndexAllSources';
import { useListDocuments, useListNotebooks } from '../shell/bridge/documents';
import { searchCardsQuery, searchDocumentContentQuery } from '../shell/bridge/indexing';
import { type SearchTab, searchScreenParams } from '../shell/model/searchParams';
import { FilterMenu } from './components/FilterMenu';
import { CardHitList, PageHitGroups, ResultsPanel } from './components/ResultPanels';
import { SourcesStrip } from './components/SourcesStrip';
import {
  CARD_HITS_SHOWN,
  MIN_QUERY,
  PAGE_HITS_SHOWN,
  TYPING_PAUSE_MS,
  type Shown,
  cardHitsShown,
  countBadge,
  markedWords,
  noPageMatches,
  pageHitsShown,
  sourceCounts,
} from './model/results';
import './search.css';

/** The query text, settled a short pause after the last keystroke. */
function useSettled(input: string, initial: string): string {
  const [query, setQuery] = useState(initial);
  useEffect(() => {
    const timer = setTimeout(() => setQuery(input.trim()), TYPING_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [input]);
  return query;
}

const tabLabel = (label: string, shown: Shown<unknown> | null) => (shown ? `${label} ${countBadge(shown)}` : label);

export function SearchPage() {
  const params = useSearch({ from: '/search' });
  const navigate = useNavigate({ from: '/search' });
  const [input, setInput] = useState(params.q ?? '');
  const query = useSettled(input, (params.q ?? '').trim());
  const [tab, setTab] = useState<SearchTab>(params.tab ?? 'content');
  const [documentId, setDocumentId] = useState<string | null>(params.document ?? null);
  const [notebookId, setNotebookId] = useState<string | null>(params.notebook ?? null);

  useEffect(() => {
    void navigate({ search: searchScreenParams({ query: input, tab, document: documentId, notebook: notebookId }), replace: true });
  }, [navigate, input, tab, documentId, notebookId]);

  const documents = useListDocuments();
  const notebooks = useListNotebooks();
  const searching = query.length >= MIN_QUERY;
  const content = useQuery(searchDocumentContentQuery(query, PAGE_HITS_SHOWN, searching));
  const cards = useQuery(searchCardsQuery(query, CARD_HITS_SHOWN, searching));
  const bulk = useIndexAllSources();

  const pageShown = useMemo(
    () => (searching && content.data && !content.isError ? pageHitsShown(content.data, documentId) : null),
    [searching, content.data, content.isError, documentId],
  );
  const cardShown = useMemo(
    () => (searching && cards.data && !cards.isError ? cardHitsShown(cards.data, notebookId) : null),
    [searching, cards.data, cards.isError, notebookId],
  );
  const counts = sourceCounts(documents.data ?? []);
  const docOptions = (documents.data ?? []).map((d) => ({ id: d.id, title: d.title }));
  const notebookList = notebooks.data ?? [];

  return (
    <section className="screen search" aria-labelledby="screen-title">
      <h1 id="screen-title" className="kit-sr-only">
        Search everything
      </h1>
      <header className="search-header">
        <InputGroup className="search-input">
          <InputGroupAddon>
            <SearchIcon width={16} height={16} aria-hidden="true" />
          </InputGroupAddon>
          <input
            autoFocus
            type="search"
            aria-label="Search everything"
            placeholder="Search everything — excerpts, notes, and book text…"
            value={input}
            onChange={(e) => setInput(e.target.value)}
          />
        </InputGroup>
        <SourcesStrip
          counts={counts}
          progress={bulk.progress}
          onIndex={() => void bulk.start(documents.data ?? [])}
          onStop={bulk.stop}
        />
      </header>
      <Tabs value={tab} onValueChange={(v) => setTab(v === 'cards' ? 'cards' : 'content')}>
        <div className="search-tabs">
          <TabsList variant="line">
            <TabsTrigger value="content">{tabLabel('In documents', pageShown)}</TabsTrigger>
            <TabsTrigger value="cards">{tabLabel('Excerpts & notes', cardShown)}</TabsTrigger>
          </TabsList>
          {tab === 'content' ? (
            <FilterMenu allLabel="All sources" options={docOptions} chosen={documentId} onChoose={setDocumentId} />
          ) : (
            <FilterMenu allLabel="All notebooks" options={notebookList} chosen={notebookId} onChoose={setNotebookId} />
          )}
        </div>
        <TabsContent value="content" className="search-panel">
          <ResultsPanel
            query={content}
            searching={searching}
            shown={pageShown}
            limit={PAGE_HITS_SHOWN}
            loading="Searching indexed sources…"
            empty={noPageMatches(counts)}
          >
            {(hits) => (
              <PageHitGroups
                hits={hits}
                onOpen={(hit) =>
                  void navigate({
                    to: '/document/$documentId',
                    params: { documentId: hit.documentId },
                    search: { page: hit.page, from: 'search', find: markedWords(hit.snippet) || undefined },
                  })
                }
              />
            )}
          </ResultsPanel>
        </TabsContent>
        <TabsContent value="cards" className="search-panel">
          <ResultsPanel
            query={cards}
            searching={searching}
            shown={cardShown}
            limit={CARD_HITS_SHOWN}
            loading="Searching cards…"
            empty="No cards match the current search and notebook filter"
          >
            {(hits) => (
              <CardHitList
                hits={hits}
                notebooks={notebookList}
                onOpen={(hit) =>
                  void navigate({
                    to: '/notebook/$notebookId',
                    params: { notebookId: hit.card.notebookId },
                    search: { card: hit.card.id, from: 'search' },
                  })
                }
              />
            )}
          </ResultsPanel>
        </TabsContent>
      </Tabs>
    </section>
  );
}
