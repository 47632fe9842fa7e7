import type { QueryClient } from '@tanstack/react-query';
import {
  createHashHistory,
  createRootRouteWithContext,
  createRoute,
  createRouter,
  lazyRouteComponent,
  redirect,
} from '@tanstack/react-router';
import { resolveDocumentNotebook } from './bridge/direct';
import { listCanvasViewsQuery, listCardLinksQuery, listCardsQuery, listNotebookTagsQuery } from './bridge/cards';
import { getDataPathsQuery, listDocumentsQuery, listNotebookDocumentsQuery, listNotebooksQuery } from './bridge/documents';
import { RootLayout } from './components/RootLayout';
import { RouteError } from './components/RouteError';
import {
  type NotebookSearch,
  validateDocumentSearch,
  validateNotebookSearch,
  validateSearchScreenSearch,
} from './model/searchParams';

export interface RouterContext {
  queryClient: QueryClient;
}

export const RootRoute = createRootRouteWithContext<RouterContext>()({ component: RootLayout });

export const IndexRoute = createRoute({
  getParentRoute: () => RootRoute,
  path: '/',
  beforeLoad: () => {
    throw redirect({ to: '/library' });
  },
});

/** Asks for the Library's two lists; a request already under way is not repeated. */
export function prefetchLibraryLists(queryClient: QueryClient) {
  void queryClient.prefetchQuery(listDocumentsQuery());
  void queryClient.prefetchQuery(listNotebooksQuery());
}

const loadWorkspace = () => import('../notebook/WorkspacePage');

/** The Library's code; started at once when the page opens on it (see `startLibrary`). */
const loadLibrary = () => import('../library/LibraryPage');

/**
 * Starts what the Library's first paint waits on: its two lists and its code, before the router and
 * React start, so neither waits for the other.
 */
export function startLibrary(queryClient: QueryClient) {
  prefetchLibraryLists(queryClient);
  void loadLibrary().catch(() => undefined);
}

/**
 * Loads the workspace's code once the page is idle, so a notebook opened from the Library starts at
 * once instead of first fetching and compiling it.
 */
function preloadWorkspaceWhenIdle() {
  const load = () => void loadWorkspace().catch(() => undefined);
  if ('requestIdleCallback' in window) requestIdleCallback(load, { timeout: 5_000 });
  else setTimeout(load, 2_000);
}

export const LibraryRoute = createRoute({
  getParentRoute: () => RootRoute,
  path: '/library',
  // Both lists are asked for while the screen's chunk loads; the screen does not wait here.
  loader: ({ context }) => {
    prefetchLibraryLists(context.queryClient);
    preloadWorkspaceWhenIdle();
  },
  component: lazyRouteComponent(loadLibrary, 'LibraryPage'),
});

export const ReviewRoute = createRoute({
  getParentRoute: () => RootRoute,
  path: '/review',
  component: lazyRouteComponent(() => import('../review/ReviewPage'), 'ReviewPage'),
});

export const SearchRoute = createRoute({
  getParentRoute: () => RootRoute,
  path: '/search',
  validateSearch: validateSearchScreenSearch,
  component: lazyRouteComponent(() => import('../search/SearchPage'), 'SearchPage'),
});

export const SettingsRoute = createRoute({
  getParentRoute: () => RootRoute,
  path: '/settings',
  component: lazyRouteComponent(() => import('../settings/SettingsPage'), 'SettingsPage'),
});

export const StatsRoute = createRoute({
  getParentRoute: () => RootRoute,
  path: '/stats',
  component: lazyRouteComponent(() => import('../activity/ActivityPage'), 'ActivityPage'),
});

/**
 * Asks for everything the workspace and its map draw from, in one round as the route changes, so the
 * first scene is built once from complete answers; a request already under way is not repeated.
 */
export function prefetchWorkspace(queryClient: QueryClient, notebookId: string) {
  void queryClient.prefetchQuery(listCardsQuery(notebookId));
  void queryClient.prefetchQuery(listNotebookDocumentsQuery(notebookId));
  void queryClient.prefetchQuery(listCardLinksQuery(notebookId));
  void queryClient.prefetchQuery(listNotebookTagsQuery(notebookId));
  void queryClient.prefetchQuery(listCanvasViewsQuery(notebookId));
  void queryClient.prefetchQuery(getDataPathsQuery());
  prefetchLibraryLists(queryClient);
}

export const NotebookNotebookIdRoute = createRoute({
  getParentRoute: () => RootRoute,
  path: '/notebook/$notebookId',
  validateSearch: validateNotebookSearch,
  // Asked for while the screen's chunk loads; the screen does not wait here.
  loader: ({ context, params }) => prefetchWorkspace(context.queryClient, params.notebookId),
  component: lazyRouteComponent(loadWorkspace, 'WorkspacePage'),
});

export const DocumentDocumentIdRoute = createRoute({
  getParentRoute: () => RootRoute,
  path: '/document/$documentId',
  validateSearch: validateDocumentSearch,
  beforeLoad: async ({ params, search }) => {
    const notebook = await resolveDocumentNotebook(params.documentId);
    const target: NotebookSearch = { view: 'reader', doc: params.documentId };
    if (search.page !== undefined) target.page = search.page;
    if (search.from !== undefined) target.from = search.from;
    if (search.find !== undefined) target.find = search.find;
    throw redirect({
      to: '/notebook/$notebookId',
      params: { notebookId: notebook.id },
      search: target,
      replace: true,
    });
  },
});

export const routeTree = RootRoute.addChildren([
  IndexRoute,
  LibraryRoute,
  ReviewRoute,
  SearchRoute,
  SettingsRoute,
  StatsRoute,
  NotebookNotebookIdRoute,
  DocumentDocumentIdRoute,
]);

/** Hash history: the page works unchanged from the custom scheme and from a loopback port. */
export function createAppRouter(queryClient: QueryClient, history = createHashHistory()) {
  return createRouter({
    routeTree,
    history,
    context: { queryClient },
    defaultErrorComponent: RouteError,
  });
}

declare module '@tanstack/react-router' {
  interface Register {
    router: ReturnType<typeof createAppRouter>;
  }
}
