import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installEventListener } from '../shell/bridge/events';
import type { Chapter, ChatMessage, ChatThread, LlmSettingsView } from '../shell/bridge/types';
import { fakeIpcFetch, type IpcHandler, type SentCall } from '../testSupport/fakeIpc';
import { AssistantPanel } from './components/AssistantPanel';

// Counts the Markdown renders of each source, to see which messages a piece re-rendered.
const renders = vi.hoisted(() => new Map<string, number>());
vi.mock('../kit/components/MarkdownView', async (actual) => {
  const real = await actual<typeof import('../kit/components/MarkdownView')>();
  return {
    ...real,
    MarkdownView: (props: Parameters<typeof real.MarkdownView>[0]) => {
      renders.set(props.source, (renders.get(props.source) ?? 0) + 1);
      return real.MarkdownView(props);
    },
  };
});

const settings: LlmSettingsView = {
  enabled: true,
  preset: 'custom',
  baseUrl: 'http://127.0.0.1:1/v1',
  chatModel: 'acme/chat',
  embeddingModel: '',
  translationModel: '',
  translationPrompt: '',
  translationRequest: 'auto',
  hasApiKey: false,
  translationProvider: 'google',
  translationPreset: '',
  strict: true,
  answerLanguage: '',
  temperature: 0.2,
  translationTarget: null,
};

const thread: ChatThread = {
  id: 't1',
  notebookId: 'nb',
  title: 'Earlier',
  scope: 'document',
  chapter: null,
  chapterStart: null,
  chapterEnd: null,
  documentId: 'd1',
  createdAt: 0,
  modifiedAt: Date.now(),
};

const message = (n: number): ChatMessage => ({
  id: `m${n}`,
  threadId: 't1',
  role: n % 2 === 0 ? 'user' : 'assistant',
  content: n % 2 === 0 ? `Question ${n}` : `Answer ${n} [1].`,
  citations: n % 2 === 0 ? [] : [{ index: 1, chunkId: 'c', documentId: 'd1', title: 'Book', heading: null, pageStart: 3, pageEnd: 3, text: 'p', ord: 0 }],
  createdAt: n,
});

let sent: SentCall[];
let handlers: Record<string, IpcHandler>;
let messages: ChatMessage[];
// The answer of llm_ask, held until the test settles it.
let answer: { resolve: (r: { status: number; value: unknown }) => void };

const ok = (value: unknown) => () => ({ status: 200, value });
const delta = (requestId: string, text: string) =>
  act(() => window.__kestrovanEvents?.([{ event: 'llm-delta', payload: { requestId, text } }]));
const askArgs = () => sent.find((c) => c.command === 'llm_ask')?.args.question as { requestId: string } | undefined;

beforeEach(() => {
  renders.clear();
  installEventListener(window);
  sent = [];
  messages = Array.from({ length: 40 }, (_, i) => message(i));
  handlers = {
    llm_settings: ok(settings),
    list_chat_threads: ok([thread]),
    list_chat_messages: () => ({ status: 200, value: messages }),
    list_document_chapters: ok([]),
    llm_cancel: ok(null),
  };
  const fake = fakeIpcFetch(sent, handlers);
  vi.stubGlobal('fetch', (url: string, init: RequestInit) => {
    if (url !== '/ipc/llm_ask') return fake(url, init);
    sent.push({ command: 'llm_ask', args: JSON.parse(String(init.body)) as Record<string, unknown> });
    return new Promise<Response>((done) => {
      answer = { resolve: ({ status, value }) => done(new Response(JSON.stringify(value), { status })) };
    });
  });
  Element.prototype.scrollIntoView = () => {};
});

afterEach(() => vi.unstubAllGlobals());

function show(props: { documentId?: string | null } = {}) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const panel = (documentId: string | null) => (
    <QueryClientProvider client={client}>
      <AssistantPanel notebookId="nb" documentId={documentId} documentTitle="Book" onCitationJump={() => {}} summaryRequest={null} />
    </QueryClientProvider>
  );
  const shown = render(panel(props.documentId === undefined ? 'd1' : props.documentId));
  return { ...shown, switchTo: (documentId: string | null) => shown.rerender(panel(documentId)) };
}

const cancels = () => sent.filter((c) => c.command === 'llm_cancel').map((c) => c.args.requestId);
const threadButton = () => screen.getByTitle('Past conversations');
const chapter = (ord: number, heading: string): Chapter => ({ heading, pageStart: ord * 10, pageEnd: ord * 10 + 9, ord, chunks: 3 });

async function chooseChapter(heading: string) {
  fireEvent.pointerDown(await screen.findByRole('button', { name: 'What the next question is about' }), { button: 0, ctrlKey: false });
  fireEvent.click(await screen.findByRole('menuitemradio', { name: heading }));
}

async function askQuestion(text: string) {
  await screen.findByText('Answer 39', { exact: false });
  fireEvent.change(screen.getByRole('textbox', { name: 'Question' }), { target: { value: text } });
  fireEvent.keyDown(screen.getByRole('textbox', { name: 'Question' }), { key: 'Enter' });
  await waitFor(() => expect(askArgs()).toBeDefined());
  return askArgs()!.requestId;
}

describe('AssistantPanel', () => {
  it('renders each piece into the streaming message alone, then shows the stored answer', async () => {
    show();
    const id = await askQuestion('What next?');
    const before = renders.get('Answer 1 [1].');
    const pieces = Array.from({ length: 30 }, (_, i) => `word${i} `);
    for (const p of pieces) await delta(id, p);
    await delta('another-request', 'stray piece');
    await waitFor(() => expect(document.querySelector('.assistant-streaming')?.textContent).toBe(pieces.join('').trim()));
    expect(renders.get('Answer 1 [1].')).toBe(before);

    messages = [...messages, message(40), { ...message(41), content: 'Stored answer [1].' }];
    await act(async () => answer.resolve({ status: 200, value: messages.at(-1) }));
    await screen.findByText('Stored answer', { exact: false });
    await waitFor(() => expect(document.querySelector('.assistant-streaming')).toBeNull());
    expect(screen.getAllByRole('button', { name: /^Citation 1: Book — p\. 3$/ }).length).toBe(21);
  });

  it('sends the cancel for the running request when Stop is pressed before any piece', async () => {
    show();
    const id = await askQuestion('Stop me');
    await screen.findByText('Reading your sources…');
    fireEvent.click(screen.getByRole('button', { name: 'Stop' }));
    await waitFor(() => expect(sent.filter((c) => c.command === 'llm_cancel').map((c) => c.args)).toEqual([{ requestId: id }]));
  });

  it('keeps the streamed text and shows the core error text when the answer fails', async () => {
    show();
    const id = await askQuestion('Fail');
    await delta(id, 'Half an ans');
    await act(async () => answer.resolve({ status: 400, value: 'model error: the endpoint went away' }));
    expect((await screen.findByRole('alert')).textContent).toBe('model error: the endpoint went away');
    expect(document.querySelector('.assistant-streaming')?.textContent).toContain('Half an ans');
    expect(screen.getByRole('button', { name: 'Ask' })).toBeTruthy();
  });

  it('ignores a running answer on a switch to no document, and cancels one when the tab is left', async () => {
    const { switchTo, unmount } = show();
    await askQuestion('Left behind');
    switchTo(null);
    await screen.findByText('Open a source to ask about it. Each conversation belongs to the book it was started from.');
    await act(() => new Promise((done) => setTimeout(done, 50)));
    expect(cancels()).toEqual([]);

    switchTo('d1');
    sent.length = 0;
    const id = await askQuestion('Cancelled');
    unmount();
    await waitFor(() => expect(cancels()).toEqual([id]));
  });

  it('creates one conversation for a question sent twice while it is being created', async () => {
    handlers.list_chat_threads = ok([]);
    handlers.create_chat_thread = ok({ ...thread, id: 't9', title: 'New' });
    show();
    const box = await screen.findByRole('textbox', { name: 'Question' });
    fireEvent.change(box, { target: { value: 'Twice?' } });
    fireEvent.keyDown(box, { key: 'Enter' });
    fireEvent.keyDown(box, { key: 'Enter' });
    await waitFor(() => expect(askArgs()).toBeDefined());
    await act(async () => {});
    expect(sent.filter((c) => c.command === 'create_chat_thread').length).toBe(1);
    expect(sent.filter((c) => c.command === 'llm_ask').length).toBe(1);
  });

  it('notes the model’s own sentences in the open mode', async () => {
    handlers.llm_settings = ok({ ...settings, strict: false });
    show();
    expect((await screen.findAllByText("Sentences without a citation are the model's own, not your sources'.")).length).toBe(20);
  });

  it('activates the next conversation when the active one is deleted', async () => {
    const older = { ...thread, id: 't2', title: 'Older' };
    let listed = [thread, older];
    handlers.list_chat_threads = () => ({ status: 200, value: listed });
    handlers.delete_chat_thread = () => {
      listed = [older];
      return { status: 200, value: null };
    };
    show();
    await waitFor(() => expect(threadButton().textContent).toBe('Earlier'));
    fireEvent.click(threadButton());
    fireEvent.click(await screen.findByRole('button', { name: 'Delete “Earlier”' }));
    await waitFor(() => expect(threadButton().textContent).toBe('Older'));
    await waitFor(() => expect(sent.some((c) => c.command === 'list_chat_messages' && c.args.threadId === 't2')).toBe(true));
  });

  it.each([
    { name: 'the chosen chapter is forgotten', other: [], button: 'New conversation', scope: 'Whole book' },
    { name: 'the other book’s latest conversation opens', other: [{ ...thread, id: 't3', title: 'Other book', documentId: 'd2' }], button: 'Other book', scope: 'Whole book' },
  ])('a document switch clears what was chosen: $name', async ({ other, button, scope }) => {
    handlers.list_chat_threads = ok([thread, ...other]);
    handlers.list_document_chapters = ok([chapter(1, 'Opening'), chapter(2, 'Middle')]);
    const { switchTo } = show();
    await waitFor(() => expect(threadButton().textContent).toBe('Earlier'));
    fireEvent.click(screen.getByRole('button', { name: 'New conversation' }));
    await chooseChapter('Middle');
    expect(screen.getByRole('button', { name: 'What the next question is about' }).textContent).toContain('Middle');
    switchTo('d2');
    await waitFor(() => expect(threadButton().textContent).toBe(button));
    expect((await screen.findByRole('button', { name: 'What the next question is about' })).textContent).toContain(scope);
  });

  it.each([
    { name: 'fails', reply: { status: 400, value: 'model error: request (900 tokens) exceeds the available context size (50 tokens), try increasing it' }, alert: true },
    { name: 'is stopped', reply: { status: 200, value: null }, alert: false },
  ])('removes the conversation a summary made when it $name before its first word', async ({ reply, alert }) => {
    let listed: ChatThread[] = [];
    const made = { ...thread, id: 't9', title: 'New conversation', chapter: 'Opening', chapterStart: 10, chapterEnd: 19 };
    handlers.list_chat_threads = () => ({ status: 200, value: listed });
    handlers.list_document_chapters = ok([chapter(1, 'Opening')]);
    handlers.list_chat_messages = ok([]);
    handlers.create_chat_thread = () => {
      listed = [made];
      return { status: 200, value: made };
    };
    handlers.summarize_chapter = () => reply;
    handlers.delete_chat_thread = () => {
      listed = [];
      return { status: 200, value: null };
    };
    show();
    await chooseChapter('Opening');
    fireEvent.click(await screen.findByRole('button', { name: 'Summarise this chapter' }));
    await waitFor(() => expect(sent.filter((c) => c.command === 'delete_chat_thread').map((c) => c.args)).toEqual([{ threadId: 't9' }]));
    expect(sent.filter((c) => c.command === 'summarize_chapter').length).toBe(1);
    await screen.findByRole('button', { name: 'Summarise this chapter' });
    if (alert) {
      expect((await screen.findByRole('alert')).textContent).toBe(reply.value);
    } else {
      expect(screen.queryByRole('alert')).toBeNull();
      expect(document.querySelector('.assistant-streaming')).toBeNull();
    }
  });

  it('shows no bubble for an answer stopped before its first word', async () => {
    messages = [message(0), { ...message(1), content: '', citations: [] }];
    show();
    await screen.findByText('Question 0');
    expect(document.querySelectorAll('.assistant-answer').length).toBe(0);
    expect(screen.queryByText("Sentences without a citation are the model's own, not your sources'.")).toBeNull();
  });

  it.each([
    { name: 'assistant off', view: { ...settings, enabled: false }, doc: 'd1', text: 'Set up a model under Settings → Assistant to ask questions about your sources.' },
    { name: 'no chat model', view: { ...settings, chatModel: '' }, doc: 'd1', text: 'Set up a model under Settings → Assistant to ask questions about your sources.' },
    { name: 'no document', view: settings, doc: null, text: 'Open a source to ask about it. Each conversation belongs to the book it was started from.' },
  ])('shows only the set-up text: $name', async ({ view, doc, text }) => {
    handlers.llm_settings = ok(view);
    show({ documentId: doc });
    await screen.findByText(text);
    expect(screen.queryByRole('textbox', { name: 'Question' })).toBeNull();
  });

  it.each([
    { name: 'no embedding model', model: '', coverage: null, text: 'No embedding model — passages are found by word only.' },
    { name: 'partly embedded', model: 'bge-m3', coverage: { chunks: 10, embedded: 3 }, text: '3 of 10 passages searchable by meaning' },
    { name: 'fully embedded', model: 'bge-m3', coverage: { chunks: 10, embedded: 10 }, text: null },
  ])('shows the open document’s index state above the messages: $name', async ({ model, coverage, text }) => {
    handlers.llm_settings = ok({ ...settings, embeddingModel: model });
    handlers.embedding_coverage = ok(coverage);
    show();
    await screen.findByText('Answer 39', { exact: false });
    const strip = () => document.querySelector('.index-status-strip');
    if (text === null) {
      await waitFor(() => expect(sent.some((c) => c.command === 'embedding_coverage')).toBe(true));
      await act(async () => {});
      expect(strip()).toBeNull();
    } else {
      await waitFor(() => expect(strip()?.textContent).toContain(text));
      // Above the conversation, not inside it.
      expect(strip()?.nextElementSibling?.classList.contains('assistant-messages')).toBe(true);
    }
    const asked = sent.filter((c) => c.command === 'embedding_coverage').map((c) => c.args);
    expect(asked).toEqual(coverage === null ? [] : [{ documentIds: ['d1'] }]);
  });
});
