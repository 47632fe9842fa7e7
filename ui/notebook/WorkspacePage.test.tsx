import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeIpcFetch, type IpcHandler, type SentCall } from '../testSupport/fakeIpc';
import { renderApp, stubLayoutApis } from '../testSupport/renderApp';

let handlers: Record<string, IpcHandler>;
let sent: SentCall[];

// The route loads the page's modules on first render; load them once here so the first test's waits
// time the page, not the transform of its modules on a busy machine.
beforeAll(async () => {
  await import('./WorkspacePage');
}, 30_000);

beforeEach(() => {
  stubLayoutApis();
  sent = [];
  // The fake passes non-command paths through as their own names; a cancelled save dialog.
  handlers = { '/shell/dialog/save': () => ({ status: 200, value: null }) };
  vi.stubGlobal('fetch', fakeIpcFetch(sent, handlers));
});
afterEach(() => vi.unstubAllGlobals());

function renderWorkspace(notebookId: string, search = '') {
  return renderApp(`/notebook/${notebookId}${search}`).history;
}

describe('workspace header', () => {
  const listed = [
    { id: 'n1', title: 'Memory: a/b' },
    { id: 'n2', title: 'Other' },
  ];
  const listing: IpcHandler = () => ({ status: 200, value: listed });
  const failing: IpcHandler = () => ({ status: 400, value: 'database error: locked' });
  const cases: { name: string; notebooks: IpcHandler; id: string; title: string; file: string }[] = [
    { name: 'listed notebook', notebooks: listing, id: 'n1', title: 'Memory: a/b', file: 'Memory: ab.md' },
    { name: 'not in the list', notebooks: listing, id: 'auto7', title: 'Notebook', file: 'notebook.md' },
    { name: 'list failed', notebooks: failing, id: 'n1', title: 'Notebook', file: 'notebook.md' },
  ];

  it.each(cases)('titles the page and names the Markdown file from the same list: $name', async (c) => {
    handlers.list_notebooks = c.notebooks;
    renderWorkspace(c.id);
    await waitFor(() => expect(sent.some((s) => s.command === 'list_notebooks')).toBe(true));
    const heading = await screen.findByRole('heading', { level: 1, name: c.title });
    await waitFor(() => expect(screen.getByRole('heading', { level: 1 }).textContent).toBe(c.title));
    expect(heading.closest('header')?.querySelector('button[aria-label="Export notebook as Markdown"]')).not.toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Export notebook as Markdown' }));
    await waitFor(() => expect(sent.filter((s) => s.command === '/shell/dialog/save')).toHaveLength(1));
    expect(sent.find((s) => s.command === '/shell/dialog/save')?.args).toEqual({
      defaultPath: c.file,
      filters: [{ name: 'Markdown', extensions: ['md'] }],
    });
    expect(sent.some((s) => s.command === 'export_notebook_markdown')).toBe(false);
  });
});

describe('workspace header: a notebook the cached list does not hold yet', () => {
  it('fetches the list again and shows its title', async () => {
    let lists = 0;
    handlers.list_notebooks = () => {
      lists += 1;
      return { status: 200, value: lists === 1 ? [{ id: 'n1', title: 'Old' }] : [{ id: 'n1', title: 'Old' }, { id: 'n9', title: 'Fresh' }] };
    };
    renderApp('/notebook/n9', { staleTime: 30_000 });
    await screen.findByRole('heading', { level: 1, name: 'Fresh' });
    await act(() => new Promise((r) => setTimeout(r, 100)));
    expect(lists).toBe(2);
  });
});

describe('workspace panes and sources', () => {
  const doc = (id: string, kind: 'pdf' | 'epub') =>
    ({ id, kind, title: `Book ${id}`, authors: null, pageCount: null, readingPosition: null, lastOpenedAt: null, coverPath: null }) as unknown;
  const card = (id: string, documentId: string | null) =>
    ({ id, documentId, notebookId: 'n1', parentCardId: null, sortOrder: 0, isGroup: false, color: 'yellow', createdAt: 1, displayTitle: id, excerptText: null, noteMd: null, anchor: null, collapsed: false, inInbox: false }) as unknown;
  const ok = (value: unknown): IpcHandler => () => ({ status: 200, value });
  let attached: unknown[];

  beforeEach(() => {
    localStorage.clear();
    attached = [doc('a', 'pdf'), doc('b', 'epub'), doc('c', 'pdf')];
    Object.assign(handlers, {
      list_notebooks: ok([{ id: 'n1', title: 'One', autoDocumentId: null }]),
      list_notebook_documents: () => ({ status: 200, value: attached }),
      list_documents: () => ({ status: 200, value: attached }),
      list_cards: ok([card('k1', 'a')]),
      list_card_links: ok([]),
      list_notebook_tags: ok([]),
      detach_document_from_notebook: (args: Record<string, unknown>) => {
        attached = attached.filter((d) => (d as { id: string }).id !== args.documentId);
        return { status: 200, value: null };
      },
    });
  });

  const reader = () => document.querySelector('.reader-pane');

  it('opens the map alone without documents; the reader buttons and keys do nothing', async () => {
    attached = [];
    localStorage.setItem('kestrovan:workspace-layout:n1', JSON.stringify({ activeDocumentId: 'a', paneView: 'reader', studyPaneTab: 'map', split: { reader: 62, map: 38 } }));
    renderWorkspace('n1');
    await screen.findByRole('tab', { name: 'Map' });
    expect(reader()).toBeNull();
    expect(screen.getByRole('button', { name: 'Reader only (Ctrl+1)' })).toHaveProperty('disabled', true);
    expect(screen.getByRole('button', { name: 'Split view (Ctrl+\\)' })).toHaveProperty('disabled', true);
    fireEvent.keyDown(document, { code: 'Digit1', ctrlKey: true });
    fireEvent.keyDown(document, { code: 'Backslash', ctrlKey: true });
    expect(reader()).toBeNull();
    expect(JSON.parse(localStorage.getItem('kestrovan:workspace-layout:n1')!).paneView).toBe('reader');
  });

  it.each([
    { name: 'stored document', stored: 'b', want: 'b' },
    { name: 'stored document gone', stored: 'zz', want: 'a' },
    { name: 'nothing stored', stored: null, want: 'a' },
  ])('opens the active document: $name', async ({ stored, want }) => {
    if (stored) localStorage.setItem('kestrovan:workspace-layout:n1', JSON.stringify({ activeDocumentId: stored, paneView: 'split', studyPaneTab: 'excerpts', split: { reader: 55, map: 45 } }));
    renderWorkspace('n1');
    await waitFor(() => expect(reader()?.getAttribute('data-document-id')).toBe(want));
    if (stored) expect(screen.getByRole('tab', { name: 'Excerpts' }).getAttribute('aria-selected')).toBe('true');
  });

  it.each([
    { name: 'active one in the middle', active: 'b', removed: 'b', next: 'c' },
    { name: 'active one last', active: 'c', removed: 'c', next: 'b' },
    { name: 'another one', active: 'a', removed: 'c', next: 'a' },
  ])('removing a source picks the next active document: $name', async ({ active, removed, next }) => {
    localStorage.setItem('kestrovan:workspace-layout:n1', JSON.stringify({ activeDocumentId: active, paneView: 'split', studyPaneTab: 'map', split: { reader: 62, map: 38 } }));
    renderWorkspace('n1');
    await waitFor(() => expect(reader()?.getAttribute('data-document-id')).toBe(active));
    fireEvent.click(screen.getByRole('button', { name: 'Notebook sources' }));
    fireEvent.click(await screen.findByRole('button', { name: `Remove Book ${removed} from this notebook` }));
    await waitFor(() => expect(sent.some((s) => s.command === 'detach_document_from_notebook')).toBe(true));
    await waitFor(() => expect(reader()?.getAttribute('data-document-id')).toBe(next));
    expect(JSON.parse(localStorage.getItem('kestrovan:workspace-layout:n1')!).activeDocumentId).toBe(next);
  });

  it('mounts the map canvas without cards: its own hint, and "New card" to start a map by hand', async () => {
    handlers.list_cards = ok([]);
    renderWorkspace('n1');
    const pane = await screen.findByTestId('map-pane');
    await waitFor(() => expect(pane.querySelector('.map-canvas')).not.toBeNull());
    expect(pane.querySelector('.map-empty-hint')?.textContent).toContain('No cards yet');
    expect(screen.getByRole('button', { name: 'New card' })).toBeTruthy();
  });

  it("the map's tag filter lapses when its tag's last use goes, and does not come back with the tag", async () => {
    let tags = [{ cardId: 'k1', tagId: 't1', name: 'law' }];
    handlers.list_notebook_tags = () => ({ status: 200, value: tags });
    const { queryClient } = renderApp('/notebook/n1');
    const pane = await screen.findByTestId('map-pane');
    const trigger = await within(pane).findByRole('button', { name: 'Filter by tag' });
    fireEvent.keyDown(trigger, { key: 'Enter' });
    await waitFor(() => expect(trigger.getAttribute('aria-expanded')).toBe('true'));
    fireEvent.click((await screen.findAllByRole('menuitem')).find((i) => i.textContent!.startsWith('#law'))!);
    await waitFor(() => expect(within(pane).getByRole('button', { name: 'Filter by tag' }).textContent).toBe('#law'));
    tags = [];
    await act(() => queryClient.invalidateQueries());
    await waitFor(() => expect(within(pane).queryByRole('button', { name: 'Filter by tag' })).toBeNull());
    tags = [{ cardId: 'k1', tagId: 't1', name: 'law' }];
    await act(() => queryClient.invalidateQueries());
    await waitFor(() => expect(within(pane).getByRole('button', { name: 'Filter by tag' }).textContent).toBe('Tags'));
  });

  it("a source removal's Undo attaches to the notebook it was removed from, after a switch", async () => {
    Object.assign(handlers, {
      list_notebooks: ok([{ id: 'n1', title: 'One', autoDocumentId: null }, { id: 'n2', title: 'Two', autoDocumentId: null }]),
      attach_document_to_notebook: ok(null),
    });
    const history = renderWorkspace('n1');
    await waitFor(() => expect(reader()?.getAttribute('data-document-id')).toBe('a'));
    fireEvent.click(screen.getByRole('button', { name: 'Notebook sources' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Remove Book c from this notebook' }));
    const notice = () => within(document.querySelector<HTMLElement>('[data-sonner-toaster]')!);
    await waitFor(() => expect(notice().getByRole('button', { name: 'Undo' })).toBeTruthy());
    act(() => history.push('/notebook/n2'));
    await screen.findByRole('heading', { level: 1, name: 'Two' });
    fireEvent.click(notice().getByRole('button', { name: 'Undo' }));
    await waitFor(() => expect(sent.filter((s) => s.command === 'attach_document_to_notebook').map((s) => s.args)).toEqual([{ notebookId: 'n1', documentId: 'c' }]));
  });

  it('a card parameter opens its source half a second later and leaves only `from` in the address', async () => {
    const history = renderWorkspace('n1', '?card=k1&doc=b&view=split&from=search');
    await waitFor(() => expect(reader()?.getAttribute('data-document-id')).toBe('b'));
    expect(screen.getByRole('button', { name: 'Back to search' })).toBeTruthy();
    await waitFor(() => expect(reader()?.getAttribute('data-document-id')).toBe('a'));
    expect(JSON.parse(localStorage.getItem('kestrovan:workspace-layout:n1')!).activeDocumentId).toBe('a');
    expect(history.location.search).toBe('?from=search');
    expect(screen.getByRole('button', { name: 'Back to search' })).toBeTruthy();
  });
});
