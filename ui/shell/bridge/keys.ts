// Query keys, from general to specific; the first element names the family and is the prefix
// used for broad invalidation.

const sorted = (ids: readonly string[]) => [...ids].sort();

export const documentKeys = {
  all: ['documents'] as const,
  detail: (id: string) => ['documents', id] as const,
};

export const chapterKeys = {
  byDocument: (id: string) => ['documents', id, 'chapters'] as const,
};

export const notebookKeys = {
  all: ['notebooks'] as const,
};

export const notebookDocumentKeys = {
  all: ['notebook-documents'] as const,
  byNotebook: (id: string) => ['notebook-documents', id] as const,
};

export const cardKeys = {
  byNotebook: (id: string) => ['cards', id] as const,
  links: (id: string) => ['card-links', id] as const,
};

export const tagKeys = {
  byNotebook: (id: string) => ['tags', id] as const,
};

export const canvasViewKeys = {
  byNotebook: (id: string) => ['canvas-views', id] as const,
};

export const reviewKeys = {
  allDue: ['review-due'] as const,
  due: ({ notebookId, tagId }: { notebookId?: string | null; tagId?: string | null } = {}) =>
    ['review-due', notebookId ?? 'all', tagId ?? 'any'] as const,
  stats: ['review-stats'] as const,
  tagDecks: ['review-tag-decks'] as const,
  card: (id: string) => ['review-state', id] as const,
};

export const activityKeys = {
  all: ['activity'] as const,
  range: (from: number, to: number) => ['activity', 'range', from, to] as const,
  day: (d: number) => ['activity', 'day', d] as const,
};

export const llmKeys = {
  settings: ['llm', 'settings'] as const,
  models: ['llm', 'models'] as const,
  threads: (notebookId: string) => ['llm', 'threads', notebookId] as const,
  messages: (threadId: string) => ['llm', 'messages', threadId] as const,
  allCoverage: ['llm', 'coverage'] as const,
  coverage: (ids: readonly string[]) => ['llm', 'coverage', sorted(ids)] as const,
  allSources: ['llm', 'sources'] as const,
  sources: (ids: readonly string[]) => ['llm', 'sources', sorted(ids)] as const,
};

export const dataPathKeys = ['data-paths'] as const;

/** The command palette's own card search. */
export const cardSearchKey = (input: string) => ['card-search', input] as const;
