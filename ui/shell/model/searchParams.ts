type Raw = Record<string, unknown>;

export type WorkspaceView = 'reader' | 'map' | 'split';
export type ArrivedFrom = 'search' | 'review';
export type SearchTab = 'cards' | 'content';

export interface NotebookSearch {
  card?: string;
  doc?: string;
  view?: WorkspaceView;
  page?: number;
  from?: ArrivedFrom;
  /** Words to find and mark on the opened page (a search hit's). */
  find?: string;
}

export interface DocumentSearch {
  page?: number;
  from?: ArrivedFrom;
  find?: string;
}

export interface SearchScreenSearch {
  q?: string;
  tab?: SearchTab;
  document?: string;
  notebook?: string;
}

const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const oneOf = <T extends string>(values: readonly T[]) => (v: unknown): v is T =>
  typeof v === 'string' && (values as readonly string[]).includes(v);
const isFrom = oneOf<ArrivedFrom>(['search', 'review']);
const notBlank = (v: unknown): v is string => typeof v === 'string' && v.trim() !== '';

// Each validator keeps a value that passes its rule and drops any other, never failing. Every
// key it knows is present in the result, undefined when dropped, so that it also hides the raw
// value the router would otherwise carry along.
export function validateNotebookSearch(raw: Raw): NotebookSearch {
  const out: NotebookSearch = { card: undefined, doc: undefined, view: undefined, page: undefined, from: undefined, find: undefined };
  if (typeof raw.card === 'string') out.card = raw.card;
  if (typeof raw.doc === 'string' && raw.doc !== '') out.doc = raw.doc;
  if (oneOf<WorkspaceView>(['reader', 'map', 'split'])(raw.view)) out.view = raw.view;
  if (isNumber(raw.page)) out.page = raw.page;
  if (isFrom(raw.from)) out.from = raw.from;
  if (notBlank(raw.find)) out.find = raw.find;
  return out;
}

export function validateDocumentSearch(raw: Raw): DocumentSearch {
  const out: DocumentSearch = { page: undefined, from: undefined, find: undefined };
  if (isNumber(raw.page)) out.page = raw.page;
  if (isFrom(raw.from)) out.from = raw.from;
  if (notBlank(raw.find)) out.find = raw.find;
  return out;
}

export function validateSearchScreenSearch(raw: Raw): SearchScreenSearch {
  const out: SearchScreenSearch = { q: undefined, tab: undefined, document: undefined, notebook: undefined };
  if (notBlank(raw.q)) out.q = raw.q;
  if (oneOf<SearchTab>(['cards', 'content'])(raw.tab)) out.tab = raw.tab;
  if (notBlank(raw.document)) out.document = raw.document;
  if (notBlank(raw.notebook)) out.notebook = raw.notebook;
  return out;
}

/** The address parameters the Search screen writes for its state ("content" is the default tab). */
export function searchScreenParams(state: {
  query: string;
  tab: SearchTab;
  document?: string | null;
  notebook?: string | null;
}): SearchScreenSearch {
  const out: SearchScreenSearch = {};
  const q = state.query.trim();
  if (q !== '') out.q = q;
  if (state.tab === 'cards') out.tab = 'cards';
  if (state.document) out.document = state.document;
  if (state.notebook) out.notebook = state.notebook;
  return out;
}
