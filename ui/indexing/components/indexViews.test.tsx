import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { NoticeHost } from '../../kit/components/Notices';
import { installEventListener } from '../../shell/bridge/events';
import type { SourceIndex } from '../../shell/bridge/types';
import { documentRecord } from '../../testSupport/documents';
import { type IpcHandler, type SentCall, fakeIpcFetch } from '../../testSupport/fakeIpc';
import { IndexStatusRow } from './IndexStatusRow';
import { IndexStatusStrip } from './IndexStatusStrip';
import { SourceIndexStatus } from './SourceIndexStatus';
import { trackOpenRead } from '../openReads';

let handlers: Record<string, IpcHandler>;
let sent: SentCall[];
const ok = (value: unknown) => () => ({ status: 200, value });
const sentOf = (command: string) => sent.filter((s) => s.command === command).map((s) => s.args);

const settings = (enabled: boolean, embeddingModel: string) => ok({ enabled, embeddingModel });
const src = (over: Partial<SourceIndex>): SourceIndex => ({
  documentId: 'd1',
  title: 'Botany',
  contentIndexedAt: 1,
  chunks: 40,
  embedded: 0,
  models: [],
  ...over,
});

function renderWith(node: ReactNode) {
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={qc}>
      {node}
      <NoticeHost theme="light" />
    </QueryClientProvider>,
  );
}

/** Holds `embed_documents` open until the test lets it answer. */
function pendingEmbed() {
  let finish: (value: { status: number; value: unknown }) => void = () => {};
  const answer = new Promise<{ status: number; value: unknown }>((resolve) => (finish = resolve));
  return { answer, finish };
}

const emitProgress = (requestId: string, embedded: number, chunks: number) =>
  act(() => window.__kestrovanEvents?.([{ event: 'llm-embed-progress', payload: { requestId, coverage: { chunks, embedded } } }]));

beforeEach(() => {
  sent = [];
  handlers = { llm_settings: settings(true, ' bge-m3 ') };
  installEventListener(window);
  vi.stubGlobal('matchMedia', () => ({ matches: false, addEventListener: () => {} }));
  vi.stubGlobal('fetch', fakeIpcFetch(sent, handlers));
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('SourceIndexStatus', () => {
  it('says a book not read yet is being indexed while its reader reads it, and asks for an opening after', async () => {
    let done = () => {};
    const reading = trackOpenRead('d1', new Promise<void>((resolve) => (done = resolve)));
    renderWith(<SourceIndexStatus source={src({ contentIndexedAt: null, chunks: 0 })} />);
    await screen.findByText('Indexing…');
    expect(screen.queryByText('Open it once to read its text')).toBeNull();
    await act(async () => {
      done();
      await reading;
    });
    expect(screen.getByText('Not indexed')).toBeTruthy();
    expect(screen.getByText('Open it once to read its text')).toBeTruthy();
  });

  it('embeds a source with progress from its own events only, and shows its state again when the run ends', async () => {
    const pending = pendingEmbed();
    const base = fakeIpcFetch(sent, handlers);
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      if (url === '/ipc/embed_documents') {
        sent.push({ command: 'embed_documents', args: JSON.parse(String(init.body)) });
        const { status, value } = await pending.answer;
        return new Response(JSON.stringify(value), { status, headers: { 'Content-Type': 'application/json' } });
      }
      return base(url, init);
    });
    renderWith(<SourceIndexStatus source={src({ embedded: 10, models: ['bge-m3'] })} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Index' }));
    await screen.findByText('Indexing…');
    const [args] = sentOf('embed_documents');
    expect(args?.documentIds).toEqual(['d1']);
    const requestId = String(args?.requestId);
    emitProgress('someone-else', 1, 2);
    emitProgress(requestId, 20, 40);
    await screen.findByText('20 of 40');
    pending.finish({ status: 200, value: { chunks: 40, embedded: 40 } });
    await screen.findByText('40 passages · 10 embedded');
    expect(screen.queryByText('20 of 40')).toBeNull();
  });

  it('a run outlives its view: shown again with its progress, and no second run starts', async () => {
    const pending = pendingEmbed();
    handlers.embed_documents = () => pending.answer;
    const first = renderWith(<SourceIndexStatus source={src({})} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Index' }));
    await screen.findByText('Indexing…');
    const requestId = String(sentOf('embed_documents')[0]?.requestId);
    emitProgress(requestId, 12, 40);
    await screen.findByText('12 of 40');
    first.unmount();

    renderWith(<SourceIndexStatus source={src({})} />);
    await screen.findByText('12 of 40');
    expect(screen.queryByRole('button', { name: 'Index' })).toBeNull();
    emitProgress(requestId, 30, 40);
    await screen.findByText('30 of 40');
    await act(async () => pending.finish({ status: 200, value: { chunks: 40, embedded: 40 } }));
    await screen.findByRole('button', { name: 'Index' });
    expect(sentOf('embed_documents')).toHaveLength(1);
  });

  it('a failed run names the source and the error', async () => {
    handlers.embed_documents = () => ({ status: 400, value: 'model error: boom' });
    renderWith(<SourceIndexStatus source={src({})} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Index' }));
    await screen.findByText('Could not index “Botany”: model error: boom');
  });

  it('with the assistant switched off a model set counts as none: word only, no Index, no recompute', async () => {
    handlers.llm_settings = settings(false, 'bge-m3');
    renderWith(<SourceIndexStatus source={src({ embedded: 40, models: ['bge-m3'] })} />);
    await screen.findByText('40 passages · found by word only');
    expect(screen.queryByRole('button', { name: 'Index' })).toBeNull();
    fireEvent.pointerDown(screen.getByRole('button', { name: 'Index actions for Botany' }), { button: 0, pointerType: 'mouse' });
    expect((await screen.findByRole('menuitem', { name: /Recompute vectors/ })).getAttribute('aria-disabled')).toBe('true');
  });

  it.each([
    { name: 'success', answer: ok(null), notice: '“Botany” will be read again when you open it' },
    { name: 'failure', answer: () => ({ status: 400, value: 'db busy' }), notice: 'Could not clear the index: db busy' },
  ])('"Read the source again": $name', async ({ answer, notice }) => {
    handlers.clear_source_index = answer;
    renderWith(<SourceIndexStatus source={src({})} />);
    fireEvent.pointerDown(await screen.findByRole('button', { name: 'Index actions for Botany' }), { button: 0, pointerType: 'mouse' });
    fireEvent.click(await screen.findByRole('menuitem', { name: /Read the source again/ }));
    await screen.findByText(notice);
    expect(sentOf('clear_source_index')).toEqual([{ documentId: 'd1' }]);
  });
});

describe('IndexStatusRow', () => {
  it.each([
    { name: 'one source needing vectors', states: [src({})], button: 'Index 1 source' },
    {
      name: 'two sources needing vectors',
      states: [src({}), src({ documentId: 'd2', embedded: 3, models: ['old'] })],
      button: 'Index 2 sources',
    },
  ])('$name', async ({ states, button }) => {
    handlers.list_documents = ok(states.map((s) => documentRecord({ id: s.documentId })));
    handlers.source_index_states = ok(states);
    renderWith(<IndexStatusRow />);
    fireEvent.click(await screen.findByRole('button', { name: button }));
    await waitFor(() => expect(sentOf('embed_documents')[0]?.documentIds).toEqual(states.map((s) => s.documentId)));
  });

  it('names the other stored models and offers nothing without a chosen model', async () => {
    handlers.llm_settings = settings(true, '');
    handlers.list_documents = ok([documentRecord({ id: 'd1' })]);
    handlers.source_index_states = ok([src({ models: ['b-model', 'a-model'] })]);
    renderWith(<IndexStatusRow />);
    await screen.findByText('1 sources · 40 passages · found by word only');
    expect(screen.getByText('Also stored, ready if you switch back: a-model, b-model')).toBeTruthy();
    expect(screen.queryByRole('button')).toBeNull();
  });
});

describe('IndexStatusStrip', () => {
  it.each([
    { name: 'no model', settingsOf: settings(false, 'm'), coverage: { chunks: 4, embedded: 0 }, text: 'No embedding model — passages are found by word only.' },
    {
      name: 'nothing indexed',
      settingsOf: settings(true, 'm'),
      coverage: { chunks: 0, embedded: 0 },
      text: 'No indexed text here yet. Open each source once — the Sources button shows what each one is missing.',
    },
    { name: 'partly embedded', settingsOf: settings(true, 'm'), coverage: { chunks: 40, embedded: 10 }, text: '10 of 40 passages searchable by meaning' },
  ])('$name', async ({ settingsOf, coverage, text }) => {
    handlers.llm_settings = settingsOf;
    handlers.embedding_coverage = ok(coverage);
    renderWith(<IndexStatusStrip documentIds={['d1', 'd2']} />);
    expect((await screen.findByText(text, { exact: false })).textContent).toContain(text);
  });
});
