import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeIpcFetch, type IpcHandler, type SentCall } from '../testSupport/fakeIpc';
import { installEventListener } from '../shell/bridge/events';
import type { Document, Notebook } from '../shell/bridge/types';
import { renderApp, stubLayoutApis } from '../testSupport/renderApp';
import { heldCovers } from './model/heldCovers';

// pdf.js needs a real browser; the pass gets a PDF of two pages with no cover here, unless a
// test opens the file its own way.
const reader = vi.hoisted(() => ({ openPdf: null as null | ((filePath: string) => Promise<unknown>) }));
vi.mock('./books/readers', () => ({
  lazyBookReaders: {
    openPdf: async (filePath: string) =>
      reader.openPdf
        ? reader.openPdf(filePath)
        : { info: {}, pageCount: 2, renderCover: async () => null, close: async () => undefined },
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
  stubLayoutApis();
  sent = [];
  handlers = {};
  reader.openPdf = null;
  localStorage.clear();
  vi.stubGlobal('fetch', fakeIpcFetch(sent, handlers));
});

afterEach(() => {
  vi.unstubAllGlobals();
});

/** Boxes for jsdom, which lays nothing out: an 800 px view, and the card stand-in and every grid row `rowPx` tall. */
function sizeRows(rowPx: number) {
  return [
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(800),
    vi.spyOn(HTMLElement.prototype, 'offsetWidth', 'get').mockReturnValue(800),
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockImplementation(function (this: HTMLElement) {
      return this.matches('.library-card-probe, .library-grid-row') ? rowPx : 800;
    }),
  ];
}

function renderLibrary() {
  return renderApp('/library');
}

const commands = () => sent.map((s) => s.command);

/** A library of one book, 'Book 9', to which an import adds `stored`. */
function serveImport(stored: Document[]) {
  let listed: Document[] = [doc(9)];
  handlers.list_documents = () => ({ status: 200, value: listed });
  handlers.list_notebooks = ok([]);
  handlers.import_documents = () => {
    listed = [...stored, doc(9)];
    return { status: 200, value: stored.map((document) => ({ document, duplicate: false })) };
  };
  handlers.update_document_meta = ok(null);
}

/** Drops files on the window, as the shell reports it. */
const dropFiles = (paths: string[]) =>
  act(() => window.__kestrovanEvents?.([{ event: 'shell-drag-drop', payload: { paths, position: { x: 1, y: 1 } } }]));

async function openEditDialog() {
  fireEvent.pointerDown(await screen.findByRole('button', { name: 'Document actions' }), { button: 0, pointerType: 'mouse' });
  fireEvent.click(await screen.findByRole('menuitem', { name: 'Edit title and author' }));
  return screen.findByRole('dialog', { name: 'Title and author' });
}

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
      // The rows beyond the view come after the first frame: the focused row must not be the first.
      await waitFor(() => expect(within(grid).getAllByRole('article').length).toBeGreaterThan(1));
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

  it("a large library's first cards are rendered in the grid's real columns, never in one column first", async () => {
    // The stylesheet gives four columns here; every row is read before any card exists.
    const computed = window.getComputedStyle.bind(window);
    const cardsWhenRead: number[] = [];
    const sized = (name: 'clientHeight' | 'offsetHeight' | 'offsetWidth') =>
      vi.spyOn(HTMLElement.prototype, name, 'get').mockReturnValue(800);
    const spies = [
      sized('clientHeight'),
      sized('offsetHeight'),
      sized('offsetWidth'),
      vi.spyOn(window, 'getComputedStyle').mockImplementation((element, pseudo) => {
        const style = computed(element, pseudo);
        if (!element.classList.contains('library-grid-row')) return style;
        cardsWhenRead.push(document.querySelectorAll('.library-card').length);
        return new Proxy(style, {
          get: (target, key) => (key === 'gridTemplateColumns' ? '176px 176px 176px 176px' : Reflect.get(target, key)),
        });
      }),
    ];
    try {
      handlers.list_documents = ok(Array.from({ length: 2000 }, (_, i) => doc(i)));
      handlers.list_notebooks = ok([]);
      renderLibrary();
      await screen.findByRole('heading', { name: 'Book 0' });
      const grid = screen.getByRole('list', { name: 'Documents' });
      const cardsPerRow = () => [...grid.querySelectorAll('.library-grid-row')].map((row) => row.querySelectorAll('.library-card').length);
      // The first frame holds the one row in view, the rows around it come after.
      expect(cardsPerRow()[0]).toBe(4);
      await waitFor(() => expect(cardsPerRow().slice(0, 2)).toEqual([4, 4]));
      expect(cardsWhenRead[0]).toBe(0);
    } finally {
      spies.forEach((spy) => spy.mockRestore());
    }
  });

  it("a large library's first rows are placed at the usual card's height, read before any card exists: none moves once measured", async () => {
    // The usual card's stand-in and every row are 300 px tall; jsdom lays nothing out.
    const spies = sizeRows(300);
    // A row placed anew after it was added: the grid rendered and was laid out again before its first paint.
    const moves: string[] = [];
    const watcher = new MutationObserver((records) => {
      for (const r of records) {
        if (r.target instanceof HTMLElement && r.target.matches('.library-grid-row')) moves.push(`${r.oldValue} -> ${r.target.style.transform}`);
      }
    });
    watcher.observe(document.body, { subtree: true, attributes: true, attributeFilter: ['style'], attributeOldValue: true });
    try {
      handlers.list_documents = ok(Array.from({ length: 2000 }, (_, i) => doc(i)));
      handlers.list_notebooks = ok([]);
      renderLibrary();
      await screen.findByRole('heading', { name: 'Book 0' });
      await new Promise((resolve) => setTimeout(resolve, 100));
      const rows = screen.getByRole('list', { name: 'Documents' }).querySelectorAll<HTMLElement>('.library-grid-row');
      expect([...rows].slice(0, 3).map((row) => row.style.transform)).toEqual(['translateY(0px)', 'translateY(300px)', 'translateY(600px)']);
      expect(moves).toEqual([]);
    } finally {
      watcher.disconnect();
      spies.forEach((spy) => spy.mockRestore());
    }
  });

  it("a large library's first frame holds only the rows in view; the rows around them come once it has been painted", async () => {
    // The view is 800 px tall and every row 300 px: rows 0 to 2 are in view, two more on the far side.
    const spies = sizeRows(300);
    const rowsOf = () => [...document.querySelectorAll<HTMLElement>('[role=list] .library-grid-row')].map((row) => Number(row.dataset.index));
    // The rows of each commit that changed them, until two frames with cards in them have been painted.
    const commits: number[][] = [];
    let painted = false;
    const afterPaint = (then: () => void) => requestAnimationFrame(() => setTimeout(then));
    const watcher = new MutationObserver(() => {
      if (painted || !document.querySelector('.library-card')) return;
      commits.push(rowsOf());
      if (commits.length === 1) afterPaint(() => afterPaint(() => (painted = true)));
    });
    watcher.observe(document.body, { subtree: true, childList: true });
    try {
      handlers.list_documents = ok(Array.from({ length: 2000 }, (_, i) => doc(i)));
      handlers.list_notebooks = ok([]);
      renderLibrary();
      await screen.findByRole('heading', { name: 'Book 0' });
      await waitFor(() => expect(rowsOf()).toEqual([0, 1, 2, 3, 4]));
      expect(commits).toEqual([[0, 1, 2]]);
    } finally {
      watcher.disconnect();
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

  it('covers that have loaded, of documents and of notebooks, are held for the next visit', async () => {
    handlers.list_documents = ok([doc(1, { coverPath: '/data/covers/held-doc.png' })]);
    handlers.list_notebooks = ok([{ ...notebook, coverPaths: ['/c/held-notebook.png'] }]);
    renderLibrary();
    const img = (await screen.findByRole('article', { name: 'Book 1' })).querySelector('img')!;
    const held = () => heldCovers.urls().map((url) => new URL(url).pathname);
    expect(held()).not.toContain('/asset/data/covers/held-doc.png');
    fireEvent.load(img);
    expect(held()).toContain('/asset/data/covers/held-doc.png');
    cleanup();
    localStorage.setItem('kestrovan:library-tab', 'notebooks');
    renderLibrary();
    fireEvent.load((await screen.findByRole('article', { name: 'Psychology' })).querySelector('img')!);
    expect(held().slice(-1)).toEqual(['/asset/c/held-notebook.png']);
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
    const dialog = await openEditDialog();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Clean up: “Deep Work” · Ada Marsh' }));
    expect((within(dialog).getByLabelText('Author') as HTMLInputElement).value).toBe('Ada Marsh');
    const title = within(dialog).getByLabelText('Title');
    fireEvent.change(title, { target: { value: '   ' } });
    expect((within(dialog).getByRole('button', { name: 'Save' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(title, { key: 'Enter' });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(commands()).not.toContain('update_document_meta');
  });

  it('the title dialog starts from the record as it is when opened, so Save without edits sends nothing', async () => {
    handlers.list_documents = ok([doc(1, { title: 'deep_work_2016' })]);
    handlers.list_notebooks = ok([]);
    const { queryClient } = renderLibrary();
    await screen.findByRole('article', { name: 'deep_work_2016' });
    // The background pass renames the book after the card has appeared.
    handlers.list_documents = ok([doc(1, { title: 'Deep Work (Ada Marsh)', authors: 'Cal Example' })]);
    await act(() => queryClient.invalidateQueries());
    await screen.findByRole('article', { name: 'Deep Work (Ada Marsh)' });
    const dialog = await openEditDialog();
    expect((within(dialog).getByLabelText('Title') as HTMLInputElement).value).toBe('Deep Work (Ada Marsh)');
    expect((within(dialog).getByLabelText('Author') as HTMLInputElement).value).toBe('Cal Example');
    within(dialog).getByRole('button', { name: 'Clean up: “Deep Work”' });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(commands()).not.toContain('update_document_meta');
  });

  it('the title dialog drops abandoned edits when it is opened again', async () => {
    handlers.list_documents = ok([doc(1)]);
    handlers.list_notebooks = ok([]);
    renderLibrary();
    await screen.findByRole('article', { name: 'Book 1' });
    let dialog = await openEditDialog();
    fireEvent.change(within(dialog).getByLabelText('Title'), { target: { value: 'Half typed' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    dialog = await openEditDialog();
    expect((within(dialog).getByLabelText('Title') as HTMLInputElement).value).toBe('Book 1');
  });

  it('a created notebook clears the New notebook field; a cancelled rename reopens with the title', async () => {
    localStorage.setItem('kestrovan:library-tab', 'notebooks');
    handlers.list_documents = ok([]);
    handlers.list_notebooks = ok([notebook]);
    handlers.create_notebook = ok({ ...notebook, id: 'n2', title: 'Memory' });
    renderLibrary();
    await screen.findByText('2 sources · 1 card');
    const newNotebook = () => screen.getAllByRole('button', { name: 'New notebook' })[0]!;
    fireEvent.click(newNotebook());
    let field = await screen.findByRole('textbox', { name: 'New notebook' });
    fireEvent.change(field, { target: { value: 'Memory' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(sent.find((s) => s.command === 'create_notebook')?.args).toEqual({ title: 'Memory' });
    fireEvent.click(newNotebook());
    field = await screen.findByRole('textbox', { name: 'New notebook' });
    expect((field as HTMLInputElement).value).toBe('');
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());

    const openRename = async () => {
      fireEvent.pointerDown(screen.getByRole('button', { name: 'Notebook actions' }), { button: 0, pointerType: 'mouse' });
      fireEvent.click(await screen.findByRole('menuitem', { name: 'Rename' }));
      return (await screen.findByRole('textbox', { name: 'Rename notebook' })) as HTMLInputElement;
    };
    fireEvent.change(await openRename(), { target: { value: 'Abandoned' } });
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect((await openRename()).value).toBe('Psychology');
  });

  it('both filters are kept while the other tab is shown', async () => {
    handlers.list_documents = ok(Array.from({ length: 6 }, (_, i) => doc(i)));
    handlers.list_notebooks = ok(Array.from({ length: 6 }, (_, i) => ({ ...notebook, id: `n${i}`, title: `Topic ${i}` })));
    renderLibrary();
    const tab = (name: string) => {
      const trigger = screen.getByRole('tab', { name });
      fireEvent.mouseDown(trigger, { button: 0 });
      fireEvent.click(trigger);
    };
    fireEvent.change(await screen.findByLabelText('Filter documents'), { target: { value: 'book 3' } });
    await screen.findByText('1 of 6');
    tab('Notebooks');
    fireEvent.change(await screen.findByLabelText('Filter notebooks'), { target: { value: 'topic 1' } });
    await screen.findByText('1 of 6');
    tab('Documents');
    expect((await screen.findByLabelText<HTMLInputElement>('Filter documents')).value).toBe('book 3');
    expect(screen.getByText('1 of 6')).toBeTruthy();
    tab('Notebooks');
    expect((await screen.findByLabelText<HTMLInputElement>('Filter notebooks')).value).toBe('topic 1');
  });

  it('the metadata pass shows its progress, updates each card as it goes and holds the import until it ends', async () => {
    const stored = [doc(1, { title: 'first_raw', pageCount: null }), doc(2, { title: 'second_raw', pageCount: null })];
    serveImport(stored);
    handlers.get_document = (args) => ({ status: 200, value: doc(Number(String(args.id).slice(1)), { title: `Read ${String(args.id)}` }) });
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    reader.openPdf = async (filePath) => {
      if (filePath === '/data/b2.pdf') await held;
      return { info: {}, pageCount: 2, renderCover: async () => null, close: async () => undefined };
    };
    renderLibrary();
    await screen.findByRole('article', { name: 'Book 9' });
    await dropFiles(['/u/a.pdf', '/u/b.pdf']);
    await screen.findByRole('article', { name: 'Read d1' });
    expect(screen.getByRole('article', { name: 'second_raw' })).toBeTruthy();
    expect(screen.getByText('Importing documents… 1 of 2')).toBeTruthy();
    const importButton = screen.getByRole('button', { name: /Importing/ }) as HTMLButtonElement;
    expect(importButton.disabled).toBe(true);
    release();
    await screen.findByRole('article', { name: 'Read d2' });
    await waitFor(() => expect(screen.queryByText(/^Importing documents/)).toBeNull());
    expect((screen.getByRole('button', { name: 'Import' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('on load, PDFs an interrupted import left without page count get their pass with its progress line; EPUBs wait for their opening', async () => {
    let listed = [
      doc(1, { title: 'Deep Work (Ada Marsh)', pageCount: null }),
      doc(2, { kind: 'epub', title: 'novel', pageCount: null, fileName: 'b2.epub', filePath: '/data/b2.epub' }),
      doc(3, { title: 'Done', pageCount: 40 }),
      doc(4, { title: 'second_raw', pageCount: null }),
    ];
    handlers.list_documents = () => ({ status: 200, value: listed });
    handlers.list_notebooks = ok([]);
    handlers.update_document_meta = (args) => {
      listed = listed.map((d) => (d.id === args.id ? { ...d, ...(args as Partial<Document>) } : d));
      return { status: 200, value: null };
    };
    handlers.save_document_cover = ok(null);
    handlers.get_document = (args) => ({ status: 200, value: listed.find((d) => d.id === args.id) });
    const opened: string[] = [];
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    reader.openPdf = async (filePath) => {
      opened.push(filePath);
      if (filePath === '/data/b4.pdf') await held;
      return { info: {}, pageCount: 7, renderCover: async () => new Uint8Array([1]), close: async () => undefined };
    };
    renderLibrary();
    await screen.findByRole('article', { name: 'Deep Work' });
    expect(await screen.findByText('Importing documents… 1 of 2')).toBeTruthy();
    expect((screen.getByRole('button', { name: /Importing/ }) as HTMLButtonElement).disabled).toBe(true);
    release();
    await waitFor(() => expect(screen.queryByText(/^Importing documents/)).toBeNull());
    expect(opened).toEqual(['/data/b1.pdf', '/data/b4.pdf']);
    const updates = sent.filter((c) => c.command === 'update_document_meta').map((c) => c.args);
    expect(updates).toContainEqual({ id: 'd1', title: 'Deep Work', authors: 'Ada Marsh' });
    expect(updates).toContainEqual({ id: 'd1', pageCount: 7 });
    expect(updates).toContainEqual({ id: 'd4', pageCount: 7 });
    expect(updates.some((u) => u.id === 'd2' || u.id === 'd3')).toBe(false);
    expect(sent.filter((c) => c.command === 'save_document_cover').map((c) => c.args.id)).toEqual(['d1', 'd4']);
    expect(within(await screen.findByRole('article', { name: 'Deep Work' })).getByText(/7 p\./)).toBeTruthy();
  });

  it('the pass on load opens no book before the grid shows, while the notebooks are still to come', async () => {
    handlers.list_documents = ok([doc(1, { title: 'raw_scan', pageCount: null })]);
    let answerNotebooks = () => {};
    handlers.list_notebooks = () =>
      new Promise((resolve) => (answerNotebooks = () => resolve({ status: 200, value: [] })));
    handlers.update_document_meta = ok(null);
    handlers.save_document_cover = ok(null);
    handlers.get_document = () => ({ status: 200, value: doc(1, { pageCount: 2 }) });
    const opened: string[] = [];
    reader.openPdf = async (filePath) => {
      opened.push(filePath);
      return { info: {}, pageCount: 2, renderCover: async () => null, close: async () => undefined };
    };
    renderLibrary();
    await waitFor(() => expect(commands()).toContain('list_notebooks'));
    // Many frames, with the documents in and the loading state shown.
    await new Promise((resolve) => setTimeout(resolve, 400));
    expect(screen.getByText('Loading Library…')).toBeTruthy();
    expect(opened).toEqual([]);
    answerNotebooks();
    await screen.findByRole('article', { name: 'raw_scan' });
    await waitFor(() => expect(opened).toEqual(['/data/b1.pdf']));
  });

  it('the pass on load shows its progress only after the two frames that first show the grid', async () => {
    handlers.list_documents = ok([doc(1, { title: 'raw_scan', pageCount: null })]);
    handlers.list_notebooks = ok([]);
    handlers.update_document_meta = ok(null);
    handlers.save_document_cover = ok(null);
    handlers.get_document = () => ({ status: 200, value: doc(1, { pageCount: 2 }) });
    let seen = false;
    // Whether the progress line was there at the first frame showing the grid and at the next: a
    // render of the page between them holds the second.
    const progressAtFrames: boolean[] = [];
    const progressShown = () => progressAtFrames.push(screen.queryByText(/^Importing documents/) !== null);
    const watcher = new MutationObserver(() => {
      if (seen || !document.querySelector('[role=list] article')) return;
      seen = true;
      requestAnimationFrame(() => {
        progressShown();
        requestAnimationFrame(progressShown);
      });
    });
    watcher.observe(document.body, { childList: true, subtree: true });
    try {
      renderLibrary();
      await waitFor(() => expect(progressAtFrames).toHaveLength(2));
      expect(progressAtFrames).toEqual([false, false]);
      // The pass still runs.
      await waitFor(() => expect(sent.map((c) => c.args)).toContainEqual({ id: 'd1', pageCount: 2 }));
    } finally {
      watcher.disconnect();
    }
  });

  it('a book whose pass fails is marked on its card with the reason as tooltip; the rest of the batch is read', async () => {
    const stored = [doc(31, { title: 'broken', pageCount: null }), doc(32, { title: 'fine', pageCount: null })];
    serveImport(stored);
    handlers.get_document = (args) => ({ status: 200, value: stored.find((d) => d.id === args.id) });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    reader.openPdf = async (filePath) => {
      if (filePath === '/data/b31.pdf') throw new Error('Invalid PDF structure.');
      return { info: {}, pageCount: 2, renderCover: async () => null, close: async () => undefined };
    };
    renderLibrary();
    await screen.findByRole('article', { name: 'Book 9' });
    await dropFiles(['/u/x.pdf', '/u/y.pdf']);
    const mark = await within(await screen.findByRole('article', { name: 'broken' })).findByText('Could not read this book');
    expect(mark.getAttribute('title')).toBe('Invalid PDF structure.');
    await waitFor(() => expect(sent.filter((c) => c.command === 'update_document_meta').map((c) => c.args)).toContainEqual({ id: 'd32', pageCount: 2 }));
    expect(within(screen.getByRole('article', { name: 'fine' })).queryByText('Could not read this book')).toBeNull();
  });

  it('a card carries its full title and author line as tooltips and keeps the page count in one piece', async () => {
    const authors = `${'Ada Marsh, '.repeat(30)}https://example.org/a/very/long/path`;
    const title = 'A'.repeat(120);
    handlers.list_documents = ok([doc(1, { title, authors, pageCount: 1611 })]);
    handlers.list_notebooks = ok([]);
    renderLibrary();
    const card = await screen.findByRole('article', { name: title });
    expect(within(card).getByRole('heading').getAttribute('title')).toBe(title);
    const byline = card.querySelector('.library-card-byline');
    expect(byline?.getAttribute('title')).toBe(authors.trim());
    expect(byline?.textContent).toBe(`${authors.trim()} · 1611 p.`);
    expect(byline?.querySelector('.library-card-size')?.textContent).toBe('1611 p.');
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
    const { router } = renderLibrary();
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
