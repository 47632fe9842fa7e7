import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { createMemoryHistory, RouterProvider } from '@tanstack/react-router';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeIpcFetch, type IpcHandler, type SentCall } from '../testSupport/fakeIpc';
import { TooltipProvider } from '../kit/components/Tooltip';
import { installEventListener } from '../shell/bridge/events';
import type { Document, Notebook } from '../shell/bridge/types';
import { createAppRouter } from '../shell/router';

// pdf.js needs a real browser; the pass gets a PDF of two pages with no cover here.
vi.mock('./books/readers', () => ({
  lazyBookReaders: {
    openPdf: async () => ({ info: {}, pageCount: 2, renderCover: async () => null, close: async () => undefined }),
  },
}));

type Handler = IpcHandler;
let handlers: Record<string, Handler>;
let sent: SentCall[];

const ok = (value: unknown) => () => ({ status: 200, value });

const doc = (i: number, over: Partial<Document> = {}): Document => ({
  id: `d${i}`,
  kind: 'pdf',
  title: `Book ${i}`,
  authors: null,
  fileHash: `h${i}`,
  fileName: `b${i}.pdf`,
  pageCount: 10,
  addedAt: i,
  lastOpenedAt: null,
  readingPosition: null,
  contentIndexedAt: null,
  cardCount: 0,
  filePath: `/data/b${i}.pdf`,
  coverPath: null,
  ...over,
});

const notebook: Notebook = {
  id: 'n1',
  title: 'Psychology',
  createdAt: 0,
  modifiedAt: 0,
  cardCount: 1,
  dueCount: 0,
  documentCount: 2,
  coverPaths: [],
  autoDocumentId: null,
};

beforeAll(async () => {
  Element.prototype.scrollIntoView = () => {};
  installEventListener(window);
  // The route loads the page lazily; load it once here so the first test does not pay for it.
  await import('./LibraryPage');
});

beforeEach(() => {
  vi.stubGlobal('matchMedia', () => ({ matches: false, addEventListener: () => {} }));
  vi.stubGlobal(
    'ResizeObserver',
    class {
      observe() {}
      unobserve() {}
      disconnect() {}
    },
  );
  sent = [];
  handlers = {};
  localStorage.clear();
  vi.stubGlobal('fetch', fakeIpcFetch(sent, handlers));
});

afterEach(() => {
  vi.unstubAllGlobals();
});

function renderLibrary() {
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const router = createAppRouter(queryClient, createMemoryHistory({ initialEntries: ['/library'] }));
  render(
    <QueryClientProvider client={queryClient}>
      <TooltipProvider>
        <RouterProvider router={router} />
      </TooltipProvider>
    </QueryClientProvider>,
  );
  return router;
}

const commands = () => sent.map((s) => s.command);

describe('LibraryPage', () => {
  it('shows a failed list as a failure, and Retry fetches both lists again', async () => {
    handlers.list_notebooks = ok([]);
    renderLibrary();
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain('Could not load the Library');
    expect(screen.queryByText('Start with a book')).toBeNull();
    handlers.list_documents = ok([]);
    fireEvent.click(within(alert).getByRole('button', { name: 'Retry' }));
    await screen.findByText('Start with a book');
    expect(commands().filter((c) => c === 'list_notebooks').length).toBeGreaterThanOrEqual(2);
  });

  it.each([
    [5, null],
    [6, '6 of 6'],
  ])('with %i documents the toolbar shows %s', async (count, shown) => {
    handlers.list_documents = ok(Array.from({ length: count }, (_, i) => doc(i)));
    handlers.list_notebooks = ok([]);
    renderLibrary();
    await screen.findByRole('heading', { name: 'Book 0' });
    expect(screen.queryByLabelText('Filter documents') !== null).toBe(shown !== null);
    if (shown) expect(screen.getByText(shown)).toBeTruthy();
  });

  it('a large library renders only the rows near the view, and keeps the focused row mounted', async () => {
    // jsdom lays nothing out: give every element an 800 px box, so the grid has a view to fill.
    const sized = (name: 'clientHeight' | 'offsetHeight' | 'offsetWidth') =>
      vi.spyOn(HTMLElement.prototype, name, 'get').mockReturnValue(800);
    const spies = [sized('clientHeight'), sized('offsetHeight'), sized('offsetWidth')];
    try {
      handlers.list_documents = ok(Array.from({ length: 2000 }, (_, i) => doc(i)));
      handlers.list_notebooks = ok([]);
      renderLibrary();
      await screen.findByRole('heading', { name: 'Book 0' });
      const grid = screen.getByRole('list', { name: 'Documents' });
      const shown = within(grid).getAllByRole('article');
      expect(shown.length).toBeGreaterThan(0);
      expect(shown.length).toBeLessThan(20);
      expect(screen.queryByRole('article', { name: 'Book 1999' })).toBeNull();
      // Scrolled far away, the first rows go, but the row holding focus stays.
      const focused = shown[shown.length - 1]!;
      fireEvent.focus(within(focused).getByRole('link'));
      spies.push(vi.spyOn(HTMLElement.prototype, 'scrollTop', 'get').mockReturnValue(100_000));
      fireEvent.scroll(document.documentElement);
      await waitFor(() => expect(screen.queryByRole('article', { name: 'Book 0' })).toBeNull());
      expect(within(grid).getByRole('article', { name: focused.getAttribute('aria-label')! })).toBe(focused);
      expect(within(grid).getAllByRole('article').length).toBeLessThan(20);
    } finally {
      spies.forEach((spy) => spy.mockRestore());
    }
  });

  it('a document card shows its stored cover through the asset URL, or no image without one', async () => {
    handlers.list_documents = ok([doc(1, { coverPath: '/data/covers/d 1#.png' }), doc(2)]);
    handlers.list_notebooks = ok([]);
    renderLibrary();
    const withCover = await screen.findByRole('article', { name: 'Book 1' });
    expect(withCover.querySelector('img')?.getAttribute('src')).toBe('/asset/data/covers/d%201%23.png');
    expect(screen.getByRole('article', { name: 'Book 2' }).querySelector('img')).toBeNull();
  });

  it("a notebook's cover stack shows the first three covers", async () => {
    localStorage.setItem('kestrovan:library-tab', 'notebooks');
    handlers.list_documents = ok([]);
    handlers.list_notebooks = ok([{ ...notebook, coverPaths: ['/c/a.png', '/c/b.png', '/c/c.png', '/c/d.png'] }]);
    renderLibrary();
    const card = await screen.findByRole('article', { name: 'Psychology' });
    expect([...card.querySelectorAll('img')].map((img) => img.getAttribute('src'))).toEqual([
      '/asset/c/a.png',
      '/asset/c/b.png',
      '/asset/c/c.png',
    ]);
  });

  it('the title dialog offers a clean-up, and a blank title closes it without a call', async () => {
    handlers.list_documents = ok([doc(1, { title: 'Deep Work (Ada Marsh)' })]);
    handlers.list_notebooks = ok([]);
    renderLibrary();
    fireEvent.pointerDown(await screen.findByRole('button', { name: 'Document actions' }), { button: 0, pointerType: 'mouse' });
    fireEvent.click(await screen.findByRole('menuitem', { name: 'Edit title and author' }));
    const dialog = await screen.findByRole('dialog', { name: 'Title and author' });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Clean up: “Deep Work” · Ada Marsh' }));
    expect((within(dialog).getByLabelText('Author') as HTMLInputElement).value).toBe('Ada Marsh');
    const title = within(dialog).getByLabelText('Title');
    fireEvent.change(title, { target: { value: '   ' } });
    expect((within(dialog).getByRole('button', { name: 'Save' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(title, { key: 'Enter' });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(commands()).not.toContain('update_document_meta');
  });

  it('renaming a notebook to its own title makes no call', async () => {
    localStorage.setItem('kestrovan:library-tab', 'notebooks');
    handlers.list_documents = ok([]);
    handlers.list_notebooks = ok([notebook]);
    renderLibrary();
    await screen.findByText('2 sources · 1 card');
    fireEvent.pointerDown(screen.getByRole('button', { name: 'Notebook actions' }), { button: 0, pointerType: 'mouse' });
    fireEvent.click(await screen.findByRole('menuitem', { name: 'Rename' }));
    const field = await screen.findByRole('textbox', { name: 'Rename notebook' });
    fireEvent.change(field, { target: { value: '  Psychology ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(commands()).not.toContain('rename_notebook');
  });

  it('a drop of text files only calls no command; one dropped book into an empty library opens it', async () => {
    handlers.list_documents = ok([]);
    handlers.list_notebooks = ok([]);
    handlers.import_documents = ok([{ document: doc(7, { title: 'b7', pageCount: null }), duplicate: false }]);
    handlers.update_document_meta = ok(null);
    handlers.resolve_document_notebook = ok(notebook);
    const router = renderLibrary();
    await screen.findByText('Start with a book');
    const drop = (paths: string[]) =>
      act(() => window.__kestrovanEvents?.([{ event: 'shell-drag-drop', payload: { paths, position: { x: 1, y: 1 } } }]));
    await drop(['/home/u/notes.txt']);
    await screen.findByText('Only PDF and EPUB files are supported');
    expect(commands()).not.toContain('import_documents');
    await drop(['/home/u/b7.pdf', '/home/u/readme.md']);
    await waitFor(() => expect(router.state.location.pathname).not.toBe('/library'));
    expect(sent.find((s) => s.command === 'import_documents')?.args).toEqual({ paths: ['/home/u/b7.pdf'] });
    const metaSent = () => sent.filter((s) => s.command === 'update_document_meta').map((s) => s.args);
    await waitFor(() => expect(metaSent()).toContainEqual({ id: 'd7', pageCount: 2 }));
  });
});
