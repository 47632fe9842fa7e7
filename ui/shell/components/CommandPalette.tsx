import { useQuery } from '@tanstack/react-query';
import { useNavigate } from '@tanstack/react-router';
import { defaultFilter } from 'cmdk';
import { useEffect, useRef, useState } from 'react';
import { Button } from '../../kit/components/Button';
import {
  Command,
  CommandDialog,
  CommandEmpty,
  CommandGroup,
  CommandInput,
  CommandItem,
  CommandList,
  CommandShortcut,
} from '../../kit/components/Command';
import { SnippetText } from '../../kit/components/SnippetText';
import { Spinner } from '../../kit/components/Spinner';
import { cardTitle } from '../../kit/model/cardTitle';
import { searchCards } from '../bridge/direct';
import { listDocumentsQuery, listNotebooksQuery } from '../bridge/documents';
import { cardSearchKeys } from '../bridge/keys';
import { isPaletteKey, isSearchKey } from '../model/shortcuts';
import { type Theme, setTheme } from '../model/theme';
import { OPEN_PALETTE_EVENT } from './NavRail';
import { ShortcutReferenceDialog } from './ShortcutReferenceDialog';

const MIN_SEARCH = 2;

/** Entries match on their keywords (titles, authors), never on the ids in their values. */
const matchKeywords = (value: string, search: string, keywords?: string[]) =>
  defaultFilter(keywords && keywords.length > 0 ? keywords.join(' ') : value, search);

export function emptyMessage(input: string, search: { isFetching: boolean; isError: boolean }): string {
  if (input.trim().length < MIN_SEARCH) return 'No matching commands';
  if (search.isFetching) return 'Searching cards…';
  if (search.isError) return 'Card search unavailable';
  return 'No matching cards or commands';
}

export function CommandPalette() {
  const [open, setOpenState] = useState(false);
  const [input, setInput] = useState('');
  const [shortcutsOpen, setShortcutsOpen] = useState(false);
  const navigate = useNavigate();

  const openRef = useRef(open);
  openRef.current = open;

  // Closing always clears the input.
  const setOpen = (next: boolean) => {
    setOpenState(next);
    if (!next) setInput('');
  };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (isPaletteKey(event)) {
        event.preventDefault();
        setOpen(!openRef.current);
      } else if (isSearchKey(event)) {
        event.preventDefault();
        setOpen(false);
        void navigate({ to: '/search' });
      }
    };
    let timer: ReturnType<typeof setTimeout> | undefined;
    const onOpenEvent = () => {
      clearTimeout(timer);
      timer = setTimeout(() => setOpenState(true), 50);
    };
    window.addEventListener('keydown', onKey, true);
    window.addEventListener(OPEN_PALETTE_EVENT, onOpenEvent);
    return () => {
      clearTimeout(timer);
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener(OPEN_PALETTE_EVENT, onOpenEvent);
    };
  }, [navigate]);

  const searching = open && input.trim().length >= MIN_SEARCH;
  const cards = useQuery({
    queryKey: cardSearchKeys.search(input),
    queryFn: () => searchCards(input),
    enabled: searching,
  });
  // Closed, the palette does not follow the lists: a library update would re-render it for nothing.
  const notebooks = useQuery({ ...listNotebooksQuery(), enabled: open, subscribed: open });
  const documents = useQuery({ ...listDocumentsQuery(), enabled: open, subscribed: open });
  const hits = searching ? (cards.data ?? []) : [];

  const go = (action: () => void) => {
    setOpen(false);
    action();
  };
  const chooseTheme = (theme: Theme) => go(() => setTheme(theme));

  return (
    <>
      <CommandDialog
        open={open}
        onOpenChange={setOpen}
        title="Command palette"
        description="Search for a command to run..."
      >
        <Command shouldFilter={!searching} filter={matchKeywords}>
          <CommandInput placeholder="Search cards, jump anywhere…" value={input} onValueChange={setInput} />
          {searching && cards.isFetching && (
            <div className="palette-status" role="status">
              <Spinner /> Searching cards…
            </div>
          )}
          {searching && !cards.isFetching && cards.isError && (
            <div className="palette-status" role="status">
              Card search unavailable
              <Button variant="outline" size="xs" onClick={() => void cards.refetch()}>
                Retry
              </Button>
            </div>
          )}
          {/* The list filters by moving its own nodes; a fresh list restores the order of the entries
              whenever filtering stops (card search or an empty input). */}
          <CommandList key={searching ? 'search' : input === '' ? 'all' : 'filter'}>
            <CommandEmpty>{emptyMessage(input, cards)}</CommandEmpty>
            {hits.length > 0 && (
              <CommandGroup heading="Cards">
                {hits.map((hit) => (
                  <CommandItem
                    key={hit.card.id}
                    value={`card:${hit.card.id}`}
                    keywords={[cardTitle(hit.card)]}
                    onSelect={() =>
                      go(
                        () =>
                          void navigate({
                            to: '/notebook/$notebookId',
                            params: { notebookId: hit.card.notebookId },
                            search: { card: hit.card.id },
                          }),
                      )
                    }
                  >
                    <div className="palette-hit">
                      {hit.card.displayTitle?.trim() && <span className="palette-hit-title">{cardTitle(hit.card)}</span>}
                      <SnippetText snippet={hit.snippet} className="palette-hit-snippet" />
                    </div>
                  </CommandItem>
                ))}
              </CommandGroup>
            )}
            <CommandGroup heading="Go to">
              <CommandItem
                value="go:search"
                keywords={['Search everything']}
                onSelect={() => go(() => void navigate({ to: '/search' }))}
              >
                Search everything
                <CommandShortcut>Ctrl Shift F</CommandShortcut>
              </CommandItem>
              <CommandItem value="go:library" keywords={['Library']} onSelect={() => go(() => void navigate({ to: '/library' }))}>
                Library
              </CommandItem>
              <CommandItem value="go:review" keywords={['Review']} onSelect={() => go(() => void navigate({ to: '/review' }))}>
                Review
              </CommandItem>
              <CommandItem
                value="go:settings"
                keywords={['Settings']}
                onSelect={() => go(() => void navigate({ to: '/settings' }))}
              >
                Settings
              </CommandItem>
              {(notebooks.data ?? []).map((notebook) => (
                <CommandItem
                  key={notebook.id}
                  value={`notebook:${notebook.id}`}
                  keywords={[notebook.title]}
                  onSelect={() =>
                    go(() => void navigate({ to: '/notebook/$notebookId', params: { notebookId: notebook.id } }))
                  }
                >
                  {notebook.title}
                </CommandItem>
              ))}
              {(documents.data ?? []).map((doc) => (
                <CommandItem
                  key={doc.id}
                  value={`document:${doc.id}`}
                  keywords={doc.authors ? [doc.title, doc.authors] : [doc.title]}
                  onSelect={() => go(() => void navigate({ to: '/document/$documentId', params: { documentId: doc.id } }))}
                >
                  <span className="palette-doc-title">{doc.title}</span>
                  {doc.authors && <span className="palette-doc-authors">{doc.authors}</span>}
                </CommandItem>
              ))}
            </CommandGroup>
            <CommandGroup heading="Help">
              <CommandItem
                value="help:shortcuts"
                keywords={['Keyboard shortcuts']}
                onSelect={() => go(() => setTimeout(() => setShortcutsOpen(true), 0))}
              >
                Keyboard shortcuts
              </CommandItem>
            </CommandGroup>
            <CommandGroup heading="Theme">
              <CommandItem value="theme:light" keywords={['Light']} onSelect={() => chooseTheme('light')}>
                Light
              </CommandItem>
              <CommandItem value="theme:dark" keywords={['Dark']} onSelect={() => chooseTheme('dark')}>
                Dark
              </CommandItem>
              <CommandItem value="theme:system" keywords={['Follow system']} onSelect={() => chooseTheme('system')}>
                Follow system
              </CommandItem>
            </CommandGroup>
          </CommandList>
        </Command>
      </CommandDialog>
      <ShortcutReferenceDialog open={shortcutsOpen} onOpenChange={setShortcutsOpen} />
    </>
  );
}
