// @vitest-environment jsdom
// Checks the bridge against the dispatcher's command table, so the two cannot drift: every
// command the front end calls has a wrapper, and each wrapper sends exactly what the command reads.
import { QueryClient } from '@tanstack/react-query';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readSharedFixture } from '../../testSupport/fixtures';
import { bodyText } from '../../testSupport/requestBody';
import * as assistant from './assistant';
import * as cards from './cards';
import * as direct from './direct';
import * as documents from './documents';
import * as reading from './reading';
import * as review from './review';

interface TableArg {
  key: string;
  type: string;
  optional: boolean;
}

interface TableEntry {
  name: string;
  args: TableArg[];
  mode: string;
}

const table = readSharedFixture<TableEntry[]>('command_table.json');
const WITHOUT_FRONT_END_CALLER = ['health_check', 'list_document_cards', 'set_card_group', 'retrieve_passages'];

function runQuery(options: { queryFn?: unknown }): Promise<unknown> {
  if (typeof options.queryFn !== 'function') throw new Error('query without a function');
  return options.queryFn({});
}

function runMutation<V>(options: { mutationFn?: (vars: V, context: never) => Promise<unknown> }, vars: V): Promise<unknown> {
  if (!options.mutationFn) throw new Error('mutation without a function');
  return options.mutationFn(vars, {} as never);
}

const qc = new QueryClient();
const nb = 'nb-1';
const placement = { id: 'c1', parentCardId: null, sortOrder: 1, x: 1, y: 2, attachToGroup: true };
const viewInput = {
  name: 'View',
  focusedCardId: 'c1',
  viewportX: 0,
  viewportY: 0,
  viewportZoom: 1,
  density: 'standard',
  outlineOpen: false,
};
const outcome = { state: 2, due: 5, stability: 1.5, difficulty: 4.2, reps: 1, lapses: 0, rating: 3, elapsedMs: 10, fsrsLog: '{}' };
const snapshot = { state: 0, due: 1, stability: 0, difficulty: 0, reps: 0, lapses: 0, lastReview: null };
const patch = {
  enabled: true,
  preset: 'p',
  baseUrl: 'http://127.0.0.1:1/v1',
  chatModel: 'm',
  embeddingModel: 'e',
  translationModel: 't',
  translationPrompt: '',
  translationRequest: '',
  apiKey: null,
  translationProvider: '',
  translationPreset: '',
  strict: false,
  answerLanguage: '',
  temperature: 0.2,
};
const png = new Uint8Array([137, 80, 78, 71]);

// One call per command, passing every optional field so that a misnamed key shows.
const calls: Record<string, () => Promise<unknown>> = {
  get_data_paths: () => runQuery(documents.getDataPathsQuery()),
  get_document: () => documents.getDocument('d1'),
  import_documents: () => documents.importDocuments(['/tmp/a.pdf']),
  list_documents: () => runQuery(documents.listDocumentsQuery()),
  update_document_meta: () => documents.updateDocumentMeta({ id: 'd1', title: 'T', authors: 'A', pageCount: 3 }),
  mark_document_opened: () => documents.markDocumentOpened('d1', nb),
  save_document_cover: () => documents.saveDocumentCover('d1', png),
  remove_document: () => runMutation(documents.removeDocumentOptions(qc), 'd1'),
  list_notebook_documents: () => runQuery(documents.listNotebookDocumentsQuery(nb)),
  list_notebooks: () => runQuery(documents.listNotebooksQuery()),
  create_notebook: () => runMutation(documents.createNotebookOptions(qc), 'Title'),
  rename_notebook: () => runMutation(documents.renameNotebookOptions(qc), { id: nb, title: 'New' }),
  delete_notebook: () => runMutation(documents.deleteNotebookOptions(qc), nb),
  attach_document_to_notebook: () => runMutation(documents.attachDocumentToNotebookOptions(qc, nb), 'd1'),
  detach_document_from_notebook: () => runMutation(documents.detachDocumentFromNotebookOptions(qc, nb), 'd1'),
  resolve_document_notebook: () => direct.resolveDocumentNotebook('d1'),
  export_backup: () => direct.exportBackup('/tmp/b.zip'),
  import_backup: () => direct.importBackup('/tmp/b.zip'),
  export_notebook_markdown: () => direct.exportNotebookMarkdown(nb, '/tmp/n.md'),
  list_cards: () => runQuery(cards.listCardsQuery(nb)),
  create_excerpt: () =>
    runMutation(cards.createExcerptOptions(qc), {
      notebookId: nb,
      documentId: 'd1',
      anchor: { kind: 'pdf', page: 1 },
      excerptText: 'text',
      excerptImage: 'i.png',
      noteMd: 'note',
      displayTitle: 'title',
      color: 'yellow',
    }),
  update_card: () =>
    runMutation(cards.updateCardOptions(qc, nb), {
      id: 'c1',
      displayTitle: 't',
      noteMd: 'n',
      color: 'blue',
      excerptText: 'e',
      inInbox: false,
    }),
  delete_card: () => runMutation(cards.deleteCardOptions(qc, nb), 'c1'),
  restore_card: () => runMutation(cards.restoreCardOptions(qc, nb), { id: 'c1', childIds: ['c2'] }),
  reparent_card: () =>
    runMutation(cards.reparentCardOptions(qc, nb), { id: 'c1', parentCardId: 'c0', sortOrder: 2, x: 1, y: 2 }),
  set_card_collapsed: () => runMutation(cards.setCardCollapsedOptions(qc, nb), { id: 'c1', collapsed: true }),
  save_excerpt_image: () => cards.saveExcerptImage(png),
  create_card_group: () =>
    runMutation(cards.createCardGroupOptions(qc, nb), { title: 'G', x: 0, y: 0, members: [placement] }),
  set_card_group_active: () =>
    runMutation(cards.setCardGroupActiveOptions(qc, nb), { id: 'c1', active: true, members: [placement] }),
  set_card_placements: () => runMutation(cards.setCardPlacementsOptions(qc, nb), [placement]),
  set_card_position: () => runMutation(cards.setCardPositionOptions(qc, nb), { id: 'c1', x: 1, y: 2 }),
  set_frame_size: () => runMutation(cards.setFrameSizeOptions(qc, nb), { id: 'c1', w: 100, h: 80 }),
  tidy_notebook_map: () => runMutation(cards.tidyNotebookMapOptions(qc, nb), 'c1'),
  list_card_links: () => runQuery(cards.listCardLinksQuery(nb)),
  add_card_link: () => runMutation(cards.addCardLinkOptions(qc, nb), { fromCardId: 'a', toCardId: 'b', label: 'l' }),
  remove_card_link: () => runMutation(cards.removeCardLinkOptions(qc, nb), { fromCardId: 'a', toCardId: 'b' }),
  list_notebook_tags: () => runQuery(cards.listNotebookTagsQuery(nb)),
  tag_card: () => runMutation(cards.tagCardOptions(qc, nb), { cardId: 'c1', name: 'tag' }),
  untag_card: () => runMutation(cards.untagCardOptions(qc, nb), { cardId: 'c1', tagId: 't1' }),
  list_canvas_views: () => runQuery(cards.listCanvasViewsQuery(nb)),
  create_canvas_view: () => runMutation(cards.createCanvasViewOptions(qc, nb), viewInput),
  update_canvas_view: () => runMutation(cards.updateCanvasViewOptions(qc, nb), { id: 'v1', input: viewInput }),
  delete_canvas_view: () => runMutation(cards.deleteCanvasViewOptions(qc, nb), 'v1'),
  record_reading_session: () =>
    reading.recordReadingSession({
      documentId: 'd1',
      startedAt: 1,
      endedAt: 2,
      activeMs: 1,
      listenedMs: 0,
      pagesRead: 0.5,
    }),
  reading_activity: () => runQuery(reading.readingActivityQuery(100, 107)),
  reading_day_detail: () => runQuery(reading.readingDayDetailQuery(100)),
  update_reading_position: () => reading.updateReadingPosition('d1', nb, { kind: 'pdf', page: 2, offset: 0.1 }),
  reset_reading_progress: () => reading.resetReadingProgress('d1'),
  list_system_voices: () => direct.listSystemVoices(),
  synthesize_system_speech: () => direct.synthesizeSystemSpeech('hello', 'en-us', 1.25),
  synthesize_speech: () => direct.synthesizeSpeech('hello', 'en'),
  apply_review: () => runMutation(review.applyReviewOptions(qc), { cardId: 'c1', outcome }),
  revert_review: () => runMutation(review.revertReviewOptions(qc), { cardId: 'c1', previous: snapshot, logId: 'l1' }),
  get_review_state: () => runQuery(review.getReviewStateQuery('c1')),
  set_review_suspended: () => runMutation(review.setReviewSuspendedOptions(qc, 'c1'), true),
  list_due_cards: () => runQuery(review.listDueCardsQuery({ notebookId: nb, tagId: 't1' })),
  list_tag_decks: () => runQuery(review.listTagDecksQuery()),
  review_stats: () => runQuery(review.reviewStatsQuery()),
  search_cards: () => direct.searchCards('query', 31),
  search_document_content: () => reading.searchDocumentContent('query', 50),
  is_document_indexed: () => reading.isDocumentIndexed('d1'),
  document_page_texts: () => reading.documentPageTexts('d1'),
  index_document_content: () =>
    reading.indexDocumentContent('d1', [{ page: 1, text: 'page', heading: 'H', chapterStart: true }]),
  set_document_chapters: () => reading.setDocumentChapters('d1', [{ title: 'One', unitStart: 1 }], 10),
  list_document_chapters: () => reading.listDocumentChapters('d1'),
  source_index_states: () => assistant.sourceIndexStates(['d2', 'd1']),
  embedding_coverage: () => runQuery(assistant.embeddingCoverageQuery(['d2', 'd1'])),
  clear_source_index: () => assistant.clearSourceIndex('d1'),
  llm_settings: () => runQuery(assistant.llmSettingsQuery()),
  save_llm_settings: () => runMutation(assistant.saveLlmSettingsOptions(qc), patch),
  llm_models: () => assistant.llmModels('ollama'),
  llm_cancel: () => assistant.llmCancel('r1'),
  list_chat_threads: () => runQuery(assistant.listChatThreadsQuery(nb)),
  create_chat_thread: () =>
    assistant.createChatThread({ notebookId: nb, documentId: 'd1', chapter: { title: 'C', unitStart: 1, unitEnd: 3 } }),
  delete_chat_thread: () => assistant.deleteChatThread('t1'),
  list_chat_messages: () => runQuery(assistant.listChatMessagesQuery('t1')),
  llm_ask: () => assistant.llmAsk({ requestId: 'r1', threadId: 't1', question: 'q' }),
  summarize_chapter: () =>
    assistant.summarizeChapter({
      requestId: 'r1',
      threadId: 't1',
      documentId: 'd1',
      chapter: 'C',
      unitStart: 1,
      unitEnd: 2,
      language: 'de',
    }),
  llm_explain: () => assistant.llmExplain({ requestId: 'r1', text: 't', mode: 'explain', source: 'Book' }),
  embed_documents: () => assistant.embedDocuments('r1', ['d1']),
  translate_text: () => direct.translateText('text', 'de'),
};

function matchesType(value: unknown, type: string): boolean {
  switch (type) {
    case 'string':
      return typeof value === 'string';
    case 'bool':
      return typeof value === 'boolean';
    case 'integer':
      return Number.isInteger(value);
    case 'unsigned':
      return Number.isInteger(value) && (value as number) >= 0;
    case 'number':
    case 'float':
      return typeof value === 'number';
    case 'string[]':
      return Array.isArray(value) && value.every((v) => typeof v === 'string');
    case 'bytes':
      return Array.isArray(value) && value.every((v) => Number.isInteger(v) && v >= 0 && v <= 255);
    case 'record':
      return typeof value === 'object' && value !== null && !Array.isArray(value);
    case 'record[]':
      return Array.isArray(value) && value.every((v) => typeof v === 'object' && v !== null);
    default:
      throw new Error(`unknown argument type ${type}`);
  }
}

let sent: { command: string; args: Record<string, unknown> }[] = [];

beforeEach(() => {
  sent = [];
  vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
    sent.push({ command: url.replace(/^\/ipc\//, ''), args: JSON.parse(await bodyText(init.body)) });
    return new Response('null', { status: 200, headers: { 'Content-Type': 'application/json' } });
  });
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('bridge against the command table', () => {
  it('the table has the commands the core dispatches', () => {
    expect(table).toHaveLength(85);
  });

  it('has a wrapper for every command with a front-end caller, and for no other name', () => {
    const withCaller = table.map((e) => e.name).filter((n) => !WITHOUT_FRONT_END_CALLER.includes(n));
    expect(Object.keys(calls).sort()).toEqual([...withCaller].sort());
  });

  const wrappers: Record<string, unknown> = { ...assistant, ...cards, ...direct, ...documents, ...reading, ...review };
  const camel = (name: string) => name.replace(/_([a-z0-9])/g, (_, c: string) => c.toUpperCase());

  it('each of those commands has its plain wrapper, named as the command in camelCase', () => {
    const withCaller = table.map((e) => e.name).filter((n) => !WITHOUT_FRONT_END_CALLER.includes(n));
    expect(withCaller.filter((name) => typeof wrappers[camel(name)] !== 'function')).toEqual([]);
  });

  it.each(table.filter((e) => !WITHOUT_FRONT_END_CALLER.includes(e.name)).map((e) => [e.name, e] as const))(
    '%s sends only declared keys, every required key, each of its type',
    async (name, entry) => {
      await calls[name]!();
      expect(sent).toHaveLength(1);
      const [call] = sent;
      expect(call!.command).toBe(name);
      const declared = new Map(entry.args.map((a) => [a.key, a]));
      for (const key of Object.keys(call!.args)) expect(declared.has(key), `undeclared key ${key}`).toBe(true);
      for (const arg of entry.args) {
        const value = call!.args[arg.key];
        if (!arg.optional) expect(value, `required key ${arg.key}`).not.toBeUndefined();
        if (value === undefined || (value === null && arg.optional)) continue;
        expect(matchesType(value, arg.type), `${arg.key} should be ${arg.type}, got ${JSON.stringify(value)}`).toBe(true);
      }
    },
  );
});
