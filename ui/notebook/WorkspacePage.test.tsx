import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { createMemoryHistory, RouterProvider } from '@tanstack/react-router';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TooltipProvider } from '../kit/components/Tooltip';
import { createAppRouter } from '../shell/router';
import { fakeIpcFetch, type IpcHandler, type SentCall } from '../testSupport/fakeIpc';

let handlers: Record<string, IpcHandler>;
let sent: SentCall[];

beforeEach(() => {
  vi.stubGlobal('matchMedia', () => ({ matches: false, addEventListener: () => {} }));
  sent = [];
  // The fake passes non-command paths through as their own names; a cancelled save dialog.
  handlers = { '/shell/dialog/save': () => ({ status: 200, value: null }) };
  vi.stubGlobal('fetch', fakeIpcFetch(sent, handlers));
});
afterEach(() => vi.unstubAllGlobals());

function renderWorkspace(notebookId: string) {
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const history = createMemoryHistory({ initialEntries: [`/notebook/${notebookId}`] });
  render(
    <QueryClientProvider client={queryClient}>
      <TooltipProvider>
        <RouterProvider router={createAppRouter(queryClient, history)} />
      </TooltipProvider>
    </QueryClientProvider>,
  );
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
