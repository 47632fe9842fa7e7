// Query keys, as const tuples from general to specific, so that a key prefix invalidates
// everything below it. What is stored per notebook sits under `notebookKeys.detail(id)`;
// the layout and the invalidation rule are described in ./mutation.ts.

const sorted = (ids: readonly string[]) => [...ids].sort();

export const documentKeys = {
  all: ['documents'] as const,
  detail: (id: string) => [...documentKeys.all, id] as const,
  chapters: (id: string) => [...documentKeys.detail(id), 'chapters'] as const,
};

export const notebookKeys = {
  /** The notebook list and everything stored per notebook. */
  all: ['notebooks'] as const,
  /** The notebook list with its counts. */
  list: () => [...notebookKeys.all, 'list'] as const,
  /** Everything stored for one notebook: its cards, links, tags, views, documents and threads. */
  detail: (id: string) => [...notebookKeys.all, id] as const,
  documents: (id: string) => [...notebookKeys.detail(id), 'documents'] as const,
  cards: (id: string) => [...notebookKeys.detail(id), 'cards'] as const,
  links: (id: string) => [...notebookKeys.detail(id), 'links'] as const,
  tags: (id: string) => [...notebookKeys.detail(id), 'tags'] as const,
  canvasViews: (id: string) => [...notebookKeys.detail(id), 'canvas-views'] as const,
  chatThreads: (id: string) => [...notebookKeys.detail(id), 'chat-threads'] as const,
};

export const reviewKeys = {
  allDue: ['review-due'] as const,
  due: ({ notebookId, tagId }: { notebookId?: string | null; tagId?: string | null } = {}) =>
    [...reviewKeys.allDue, notebookId ?? 'all', tagId ?? 'any'] as const,
  stats: ['review-stats'] as const,
  tagDecks: ['review-tag-decks'] as const,
  card: (id: string) => ['review-state', id] as const,
};

export const activityKeys = {
  all: ['activity'] as const,
  range: (from: number, to: number) => [...activityKeys.all, 'range', from, to] as const,
  day: (d: number) => [...activityKeys.all, 'day', d] as const,
};

export const llmKeys = {
  settings: ['llm', 'settings'] as const,
  models: ['llm', 'models'] as const,
  messages: (threadId: string) => ['llm', 'messages', threadId] as const,
  allCoverage: ['llm', 'coverage'] as const,
  coverage: (ids: readonly string[]) => [...llmKeys.allCoverage, sorted(ids)] as const,
  allSources: ['llm', 'sources'] as const,
  sources: (ids: readonly string[]) => [...llmKeys.allSources, sorted(ids)] as const,
};

export const dataPathKeys = {
  all: ['data-paths'] as const,
};

export const cardSearchKeys = {
  /** The command palette's own card search. */
  search: (input: string) => ['card-search', input] as const,
};

export const searchKeys = {
  /** Every page-search result, whatever the query. */
  allContent: ['search-content'] as const,
  content: (query: string) => [...searchKeys.allContent, query] as const,
  cards: (query: string) => ['search-cards', query] as const,
};
