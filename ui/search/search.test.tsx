import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { BackgroundDeps } from '../indexing/model/background';
import { toast } from '../kit/components/Notices';
import type { ContentHit, Document } from '../shell/bridge/types';
import { documentRecord } from '../testSupport/documents';
import { type IpcHandler, type SentCall, fakeIpcFetch } from '../testSupport/fakeIpc';
import { renderApp } from '../testSupport/renderApp';

const fakeReaders = vi.hoisted(() => ({ failTitle: '', opened: [] as string[], held: new Map<string, Promise<void>>() }));

vi.mock('../indexing/readers', () => {
  const deps: BackgroundDeps = {
    openPdf: async (filePath) => {
      fakeReaders.opened.push(filePath);
      await fakeReaders.held.get(filePath);
      if (filePath.includes(fakeReaders.failTitle || '\0')) throw new Error('broken file');
      return {
        pdf: { numPages: 1, getOutline: async () => null, getDestination: async () => null, getPageIndex: async () => 0 },
        textOf: async () => 'text',
        close: async () => {},
      };
    },
    openEpub: async () => ({ sections: [], destroy: () => {} }),
    fetchFile: async () => new Response(''),
    indexDocumentContent: async (documentId, pages) => {
      const response = await fetch('/ipc/index_document_content', {
        method: 'POST',
        body: JSON.stringify({ documentId, pages }),
      });
      return response.json();
    },
  };
  return { backgroundDeps: deps };
});

let handlers: Record<string, IpcHandler>;
let sent: SentCall[];
const ok = (value: unknown) => () => ({ status: 200, value });
const sentOf = (command: string) => sent.filter((s) => s.command === command).map((s) => s.args);

const pageHit = (documentId: string, page: number, snippet = `hit on ${page}`): ContentHit => ({
  documentId,
  title: `Title ${documentId}`,
  page,
  snippet,
});

beforeEach(() => {
  sent = [];
  fakeReaders.failTitle = '';
  fakeReaders.opened = [];
  fakeReaders.held.clear();
  handlers = {
    list_documents: ok([documentRecord({ id: 'a', title: 'Title a', contentIndexedAt: 1 }), documentRecord({ id: 'b', title: 'Title b' })]),
    list_notebooks: ok([{ id: 'n1', title: 'Botany' }]),
    search_document_content: ok([]),
    search_cards: ok([]),
  };
  vi.stubGlobal('matchMedia', () => ({ matches: false, addEventListener: () => {} }));
  vi.stubGlobal('fetch', fakeIpcFetch(sent, handlers));
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const tab = (name: RegExp) => screen.getByRole('tab', { name });

describe('Search screen', () => {
  it('arriving with a word and the cards tab shows its card hits at once, marks as elements and markup as text', async () => {
    handlers.search_cards = ok([
      {
        card: { id: 'c1', notebookId: 'n1', displayTitle: 'Oak', noteMd: null, excerptText: null, isGroup: false },
        snippet: 'a <b>bold</b> & [mark]leaf[/mark] end',
      },
      {
        card: { id: 'c2', notebookId: 'gone', displayTitle: null, noteMd: 'note', excerptText: null, isGroup: false },
        snippet: 'other [mark]leaf[/mark]',
      },
    ]);
    renderApp('/search?q=leaf&tab=cards');
    const first = await screen.findByText('Oak');
    const hit = first.closest('button')!;
    expect(hit.textContent).toBe('BotanyOaka <b>bold</b> & leaf end');
    expect(hit.querySelector('mark')?.textContent).toBe('leaf');
    expect(hit.querySelector('b')).toBeNull();
    // a missing notebook reads "Card"; a card without a display title shows no title line
    expect(screen.getByText('other').closest('button')!.textContent).toBe('Cardother leaf');
    expect(tab(/Excerpts & notes/).textContent).toBe('Excerpts & notes (2)');
    expect(sentOf('search_cards')).toEqual([{ query: 'leaf', limit: 31 }]);
    expect(sentOf('search_document_content')).toEqual([{ query: 'leaf', limit: 51 }]);
  });

  it('a one-character query searches nothing; typing writes the address and searches after the pause', async () => {
    const { router } = renderApp('/search');
    const input = await screen.findByRole('searchbox', { name: 'Search everything' });
    expect(document.activeElement).toBe(input);
    fireEvent.change(input, { target: { value: 'x' } });
    await waitFor(() => expect(router.state.location.search).toEqual({ q: 'x' }));
    await act(() => new Promise((r) => setTimeout(r, 300)));
    expect(screen.getAllByText('Type at least two characters')).toHaveLength(1);
    expect(sentOf('search_document_content')).toEqual([]);

    fireEvent.change(input, { target: { value: ' xy ' } });
    await waitFor(() => expect(router.state.location.search).toEqual({ q: 'xy' }));
    await screen.findByText('No matches in 1 indexed sources. 1 sources are not indexed yet.');
    expect(sentOf('search_document_content')).toEqual([{ query: 'xy', limit: 51 }]);

    fireEvent.mouseDown(tab(/Excerpts & notes/), { button: 0 });
    await waitFor(() => expect(router.state.location.search).toEqual({ q: 'xy', tab: 'cards' }));
    fireEvent.mouseDown(tab(/In documents/), { button: 0 });
    await waitFor(() => expect(router.state.location.search).toEqual({ q: 'xy' }));
    // switching tabs reads the cache: no new search
    expect(sentOf('search_document_content')).toHaveLength(1);
  });

  it('a failed search shows its error and no count, never "no matches"', async () => {
    handlers.search_document_content = () => ({ status: 400, value: 'fts5: syntax error near "("' });
    renderApp('/search?q=%22(x%22');
    await screen.findByText('Search failed: fts5: syntax error near "("');
    expect(tab(/In documents/).textContent).toBe('In documents');
    expect(screen.queryByText(/No matches/)).toBeNull();
  });

  it('51 page hits show 50 with a plus and the note; the source filter keeps the plus and goes into the address', async () => {
    handlers.search_document_content = ok(Array.from({ length: 51 }, (_, i) => pageHit(i < 3 ? 'b' : 'a', i + 1)));
    const { router } = renderApp('/search?q=word');
    await screen.findByText('Showing the 50 best matches — narrow the search to see further.');
    expect(tab(/In documents/).textContent).toBe('In documents (50+)');
    const groups = [...document.querySelectorAll<HTMLElement>('section.search-group')].map((r) => [r.getAttribute('aria-label'), within(r).getAllByRole('button').length]);
    expect(groups).toEqual([
      ['Title b', 3],
      ['Title a', 47],
    ]);

    fireEvent.pointerDown(screen.getByRole('button', { name: 'All sources' }), { button: 0, ctrlKey: false, pointerType: 'mouse' });
    fireEvent.click(await screen.findByRole('menuitem', { name: 'Title b' }));
    await waitFor(() => expect(tab(/In documents/).textContent).toBe('In documents (3+)'));
    expect(router.state.location.search).toEqual({ q: 'word', document: 'b' });

    fireEvent.pointerDown(screen.getByRole('button', { name: 'Title b' }), { button: 0, ctrlKey: false, pointerType: 'mouse' });
    fireEvent.click(await screen.findByRole('menuitem', { name: 'All' }));
    await waitFor(() => expect(router.state.location.search).toEqual({ q: 'word' }));
    // Fifty rendered hits and two menu rounds take a while on a loaded machine.
  }, 30_000);

  it('a page hit opens its document at the page, coming from search', async () => {
    handlers.search_document_content = ok([pageHit('a', 7)]);
    handlers.resolve_document_notebook = ok({ id: 'n1', title: 'Botany' });
    const { router } = renderApp('/search?q=word');
    fireEvent.click(await screen.findByText('Page 7'));
    await waitFor(() => expect(router.state.location.pathname).toBe('/notebook/n1'));
    expect(router.state.location.search).toEqual({ view: 'reader', doc: 'a', page: 7, from: 'search' });

    await act(async () => router.history.back());
    await waitFor(() => expect(router.state.location.pathname).toBe('/search'));
    expect(router.state.location.search).toEqual({ q: 'word' });
    expect(screen.getByRole<HTMLInputElement>('searchbox', { name: 'Search everything' }).value).toBe('word');
  });

  it('indexes the unindexed sources in one run, reports a failed one and refreshes the counts and hits', async () => {
    const docs: Document[] = [
      documentRecord({ id: 'a', title: 'Fine', contentIndexedAt: null }),
      documentRecord({ id: 'b', title: 'Broken', contentIndexedAt: null, filePath: '/data/Broken.pdf' }),
      documentRecord({ id: 'c', title: 'Done', contentIndexedAt: 3 }),
    ];
    let indexed = false;
    handlers.list_documents = () => ({ status: 200, value: indexed ? docs.map((d) => (d.id === 'a' ? { ...d, contentIndexedAt: 9 } : d)) : docs });
    handlers.index_document_content = () => ((indexed = true), { status: 200, value: null });
    fakeReaders.failTitle = 'Broken';
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    renderApp('/search?q=word');
    await screen.findByText('1 of 3 sources searchable');
    const searchesBefore = sentOf('search_document_content').length;
    fireEvent.click(screen.getByRole('button', { name: 'Index 2 sources' }));
    await screen.findByText('2 of 3 sources searchable');
    expect(fakeReaders.opened).toEqual(['/data/documents/a.pdf', '/data/Broken.pdf']);
    expect(sentOf('index_document_content')).toEqual([{ documentId: 'a', pages: [{ page: 1, text: 'text', chapterStart: false }] }]);
    expect(warn).toHaveBeenCalledWith('Could not index Broken');
    expect(sentOf('search_document_content').length).toBe(searchesBefore + 1);
    expect(screen.getByRole('button', { name: 'Index 1 sources' })).toBeTruthy();
  });

  it('leaving aborts the run without a notice, and the screen shows the new counts on coming back', async () => {
    const docs: Document[] = [
      documentRecord({ id: 'a', title: 'First', contentIndexedAt: null }),
      documentRecord({ id: 'b', title: 'Second', contentIndexedAt: null, filePath: '/data/Second.pdf' }),
      documentRecord({ id: 'c', title: 'Third', contentIndexedAt: null, filePath: '/data/Third.pdf' }),
    ];
    const indexed = new Set<string>();
    handlers.list_documents = () => ({ status: 200, value: docs.map((d) => (indexed.has(d.id) ? { ...d, contentIndexedAt: 9 } : d)) });
    handlers.index_document_content = ({ documentId }) => (indexed.add(String(documentId)), { status: 200, value: null });
    let release = () => {};
    fakeReaders.held.set('/data/Second.pdf', new Promise<void>((resolve) => (release = resolve)));
    // Lists stay fresh for 30 s as in the app, so only the run's own refresh can show the new counts.
    const notices = [vi.spyOn(toast, 'success'), vi.spyOn(toast, 'warning')];
    const { router } = renderApp('/search', { staleTime: 30_000 });
    await screen.findByText('0 of 3 sources searchable');
    fireEvent.click(screen.getByRole('button', { name: 'Index 3 sources' }));
    await waitFor(() => expect(fakeReaders.opened).toContain('/data/Second.pdf'));
    await act(() => router.navigate({ to: '/settings' }));
    await act(async () => release());
    await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
    expect(fakeReaders.opened).toEqual(['/data/documents/a.pdf', '/data/Second.pdf']);
    expect(sentOf('index_document_content').map((a) => a.documentId)).toEqual(['a']);

    await act(() => router.navigate({ to: '/search' }));
    await screen.findByText('1 of 3 sources searchable');
    for (const notice of notices) expect(notice).not.toHaveBeenCalled();
  });
});
