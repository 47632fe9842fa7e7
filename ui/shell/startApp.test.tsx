import { QueryClient } from '@tanstack/react-query';
import { createMemoryHistory } from '@tanstack/react-router';
import { act, within } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { fakeIpcFetch, type IpcHandler, type SentCall } from '../testSupport/fakeIpc';
import { stubLayoutApis } from '../testSupport/renderApp';
import { createAppRouter } from './router';
import { startApp } from './startApp';

/** The address the router had resolved when React was asked to render, once per render call. */
const resolvedAtRender: string[] = [];
let resolvedPath = () => 'none';

vi.mock('react-dom/client', async (importOriginal) => {
  const real = await importOriginal<typeof import('react-dom/client')>();
  return {
    ...real,
    createRoot: (container: Element) => {
      const root = real.createRoot(container);
      return {
        render: (children: Parameters<typeof root.render>[0]) => {
          resolvedAtRender.push(resolvedPath());
          root.render(children);
        },
        unmount: () => root.unmount(),
      };
    },
  };
});

const sent: SentCall[] = [];
const handlers: Record<string, IpcHandler> = {};

beforeEach(() => {
  stubLayoutApis();
  vi.stubGlobal('fetch', fakeIpcFetch(sent, handlers));
  resolvedAtRender.length = 0;
  for (const command of ['list_documents', 'list_notebooks', 'list_review_queue']) handlers[command] = () => ({ status: 200, value: [] });
});

afterEach(() => {
  vi.unstubAllGlobals();
});

// Loads: one per address, the redirect's target included; React's mount adds none.
it.each([
  ['/', '/library', 'Library', 2],
  ['/library', '/library', 'Library', 1],
  ['/review', '/review', 'Review', 1],
])('started at "%s", React renders once the router has resolved %s, and the mount loads nothing again', async (path, resolved, title, loads) => {
  const container = document.body.appendChild(document.createElement('div'));
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const router = createAppRouter(queryClient, createMemoryHistory({ initialEntries: [path] }));
  resolvedPath = () => router.state.resolvedLocation?.pathname ?? 'none';
  const load = vi.spyOn(router, 'load');
  const root = await act(() => startApp(container, queryClient, router));
  try {
    const heading = await within(container).findByRole('heading', { level: 1 }, { timeout: 5000 });
    expect(heading.textContent).toBe(title);
    expect(resolvedAtRender).toEqual([resolved]);
    expect(load).toHaveBeenCalledTimes(loads);
  } finally {
    act(() => root.unmount());
    container.remove();
  }
});
