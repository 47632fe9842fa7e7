import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeIpcFetch, type IpcHandler, type SentCall } from '../testSupport/fakeIpc';
import { isImmersive, setImmersive } from './model/immersive';
import { startsOnLibrary } from './model/startRoute';
import { renderApp as renderAt, stubLayoutApis } from '../testSupport/renderApp';
import { makeCard } from '../testSupport/cards';

type Handler = IpcHandler;
let handlers: Record<string, Handler>;
let sent: SentCall[];

function stubBrowser() {
  stubLayoutApis();
}

beforeAll(() => {
  Element.prototype.scrollIntoView = () => {};
});

beforeEach(() => {
  stubBrowser();
  sent = [];
  handlers = {};
  setImmersive(false);
  vi.stubGlobal('fetch', fakeIpcFetch(sent, handlers));
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const renderApp = (path: string) => renderAt(path, { staleTime: 30_000 });


const ok = (value: unknown) => () => ({ status: 200, value });

describe('routes', () => {
  it.each([
    ['', true],
    ['#/', true],
    ['#/library', true],
    ['#/library?tab=notebooks', true],
    ['#/libraryx', false],
    ['#/review', false],
    ['#/notebook/nb1?view=map', false],
  ])('a start at "%s" lands on the library: %s', (hash, expected) => {
    expect(startsOnLibrary(hash)).toBe(expected);
  });

  it('"/" lands on the library', async () => {
    const { router } = renderApp('/');
    // The real Library screen loads lazily; give it more than the default second.
    await screen.findByRole('heading', { name: 'Library' }, { timeout: 5000 });
    expect(router.state.location.pathname).toBe('/library');
  });

  it('a document address resolves its notebook and replaces itself', async () => {
    handlers.resolve_document_notebook = ok({ id: 'nb1', title: 'N' });
    const { router, history } = renderApp('/library');
    await screen.findByRole('heading', { name: 'Library' });
    await act(() => router.navigate({ to: '/document/$documentId', params: { documentId: 'd1' }, search: { page: 12, from: 'review' } }));
    await screen.findByRole('heading', { name: 'Notebook' });
    expect(router.state.location.pathname).toBe('/notebook/nb1');
    expect(router.state.location.search).toEqual({ view: 'reader', doc: 'd1', page: 12, from: 'review' });
    expect(sent.find((s) => s.command === 'resolve_document_notebook')?.args).toEqual({ documentId: 'd1' });
    act(() => history.back());
    await waitFor(() => expect(router.state.location.pathname).toBe('/library'));
  });

  it("opening a notebook asks for all its workspace's and map's lists in one round, before any answer", async () => {
    // No answer comes until the test lets them all go.
    let release: () => void = () => {};
    const held = new Promise<void>((done) => (release = done));
    const waiting: Handler = async () => {
      await held;
      return { status: 200, value: [] };
    };
    for (const command of ['list_notebook_documents', 'list_card_links', 'list_notebook_tags', 'list_canvas_views']) handlers[command] = waiting;
    handlers.list_cards = async () => {
      await held;
      return { status: 200, value: [makeCard({ id: 'k1', notebookId: 'nb1', displayTitle: 'A card' })] };
    };
    handlers.get_data_paths = async () => {
      await held;
      return { status: 200, value: { dataDir: '/d', imagesDir: '/d/images' } };
    };
    handlers.list_documents = ok([]);
    handlers.list_notebooks = ok([{ id: 'nb1', title: 'N' }]);
    const { router } = renderApp('/library');
    await screen.findByRole('heading', { name: 'Library' });
    await act(() => router.navigate({ to: '/notebook/$notebookId', params: { notebookId: 'nb1' }, search: { view: 'map' } }));
    const first = ['list_cards', 'list_notebook_documents', 'list_card_links', 'list_notebook_tags', 'list_canvas_views', 'get_data_paths'];
    await waitFor(() => expect(first.filter((c) => !sent.some((s) => s.command === c))).toEqual([]));
    const before = sent.length;
    await act(async () => release());
    await screen.findByTestId('map-pane');
    // Nothing of the first round is asked again once the answers are in.
    expect(sent.slice(before).filter((s) => first.includes(s.command))).toEqual([]);
  });

  it('a failed resolve shows the route error with the core text', async () => {
    handlers.resolve_document_notebook = () => ({ status: 400, value: 'not found: document d9' });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    renderApp('/document/d9');
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain('not found: document d9');
  });

  it('a notebook address drops a view it does not know and a page given as text', async () => {
    const { router } = renderApp('/notebook/nb1?view=sideways&page=%2212%22&card=c1');
    await screen.findByRole('heading', { name: 'Notebook' });
    expect(router.state.matches.at(-1)?.search).toEqual({ card: 'c1' });
  });
});

describe('immersive mode', () => {
  it('Ctrl+. collapses the rail outside text fields only, and navigating restores it', async () => {
    const { router } = renderApp('/library');
    await screen.findByRole('heading', { name: 'Library' });
    const field = document.createElement('input');
    document.body.append(field);
    fireEvent.keyDown(field, { key: '.', code: 'Period', ctrlKey: true });
    expect(isImmersive()).toBe(false);
    fireEvent.keyDown(document.body, { key: '.', code: 'Period', ctrlKey: true });
    expect(isImmersive()).toBe(true);
    expect(document.querySelector('.rail-container')?.getAttribute('aria-hidden')).toBe('true');
    await act(() => router.navigate({ to: '/review' }));
    await screen.findByRole('heading', { name: 'Review' });
    expect(isImmersive()).toBe(false);
    fireEvent.keyDown(document.body, { key: '.', code: 'Period', ctrlKey: true });
    expect(isImmersive()).toBe(true);
    fireEvent.keyDown(document.body, { key: 'Escape', code: 'Escape' });
    expect(isImmersive()).toBe(false);
    field.remove();
  });
});

describe('context menu', () => {
  it('is suppressed except in text inputs, text areas and editable content', async () => {
    renderApp('/library');
    await screen.findByRole('heading', { name: 'Library' });
    const host = document.createElement('div');
    host.innerHTML = '<input><textarea></textarea><div contenteditable="true"><b>x</b></div><p>plain</p>';
    document.body.append(host);
    const prevented = (el: Element) => !fireEvent.contextMenu(el);
    expect(prevented(host.querySelector('p')!)).toBe(true);
    expect(prevented(screen.getByRole('heading', { name: 'Library' }))).toBe(true);
    expect(prevented(host.querySelector('input')!)).toBe(false);
    expect(prevented(host.querySelector('textarea')!)).toBe(false);
    expect(prevented(host.querySelector('b')!)).toBe(false);
    host.remove();
  });
});

describe('command palette', () => {
  const openPalette = async () => {
    await screen.findByRole('navigation', { name: 'Main' });
    fireEvent.keyDown(document.body, { key: 'k', code: 'KeyK', ctrlKey: true });
    return screen.findByPlaceholderText('Search cards, jump anywhere…');
  };
  const options = () => screen.getAllByRole('option').map((o) => o.textContent);

  it('one letter filters its entries; two characters search cards and show every entry with the hits', async () => {
    handlers.list_notebooks = ok([{ id: 'nb1', title: 'Botany' }]);
    handlers.list_documents = ok([{ id: 'd1', title: 'Leaves', authors: 'Ada Byron' }]);
    handlers.search_cards = ok([
      {
        card: { id: 'c1', notebookId: 'nb1', displayTitle: 'Oak', noteMd: null, excerptText: null, isGroup: false },
        snippet: '<i>tag</i> [mark]ab[/mark]c',
      },
    ]);
    renderApp('/library');
    const input = await openPalette();
    await waitFor(() => expect(options()).toContain('Botany'));

    fireEvent.change(input, { target: { value: 'y' } });
    // Every entry with a "y", the document through its authors; none through the ids in the values.
    await waitFor(() =>
      expect(options().sort()).toEqual([
        'Botany',
        'Follow system',
        'Keyboard shortcuts',
        'LeavesAda Byron',
        'Library',
        'Search everythingCtrl Shift F',
      ]),
    );

    fireEvent.change(input, { target: { value: 'ab' } });
    await waitFor(() => expect(options()[0]).toBe('Oak<i>tag</i> abc'));
    expect(options()).toEqual([
      'Oak<i>tag</i> abc',
      'Search everythingCtrl Shift F',
      'Library',
      'Review',
      'Settings',
      'Botany',
      'LeavesAda Byron',
      'Keyboard shortcuts',
      'Light',
      'Dark',
      'Follow system',
    ]);
    expect(sent.filter((s) => s.command === 'search_cards').map((s) => s.args)).toEqual([{ query: 'ab' }]);
    expect(document.querySelector('mark')?.textContent).toBe('ab');
    expect(document.querySelector('i')).toBeNull();
  });

  it('a failed card search says so and retries on request', async () => {
    renderApp('/library');
    const input = await openPalette();
    fireEvent.change(input, { target: { value: 'xy' } });
    const retry = await screen.findByRole('button', { name: 'Retry' });
    expect(screen.getAllByText('Card search unavailable').length).toBeGreaterThan(0);
    fireEvent.click(retry);
    await waitFor(() => expect(sent.filter((s) => s.command === 'search_cards')).toHaveLength(2));
  });

  it('choosing a card hit goes to its notebook; closing clears the input', async () => {
    handlers.search_cards = ok([
      {
        card: { id: 'c7', notebookId: 'nb3', displayTitle: null, noteMd: null, excerptText: 'x', isGroup: false },
        snippet: 'hit',
      },
    ]);
    const { router } = renderApp('/library');
    const input = await openPalette();
    fireEvent.change(input, { target: { value: 'hi' } });
    fireEvent.click(await screen.findByText('hit'));
    await screen.findByRole('heading', { name: 'Notebook' });
    expect(router.state.location.pathname).toBe('/notebook/nb3');
    expect(router.state.location.search).toEqual({ card: 'c7' });
    const reopened = await openPalette();
    expect((reopened as HTMLInputElement).value).toBe('');
  });

  it('Ctrl+Shift+F closes the palette and goes to search, also from its input', async () => {
    const { router } = renderApp('/library');
    const input = await openPalette();
    fireEvent.keyDown(input, { key: 'F', code: 'KeyF', ctrlKey: true, shiftKey: true });
    await screen.findByRole('heading', { name: 'Search everything' });
    expect(router.state.location.pathname).toBe('/search');
    expect(screen.queryByPlaceholderText('Search cards, jump anywhere…')).toBeNull();
  });

  it('the keyboard shortcuts entry opens the reference with Linux labels', async () => {
    renderApp('/library');
    await openPalette();
    fireEvent.click(screen.getByText('Keyboard shortcuts'));
    const dialog = await screen.findByRole('dialog', { name: 'Keyboard shortcuts' });
    expect(dialog.textContent).toContain('Ctrl Shift F');
    expect(dialog.textContent).not.toContain('⌘');
  });
});
