// @vitest-environment jsdom
import { MutationObserver, QueryClient, QueryObserver } from '@tanstack/react-query';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { embeddingCoverageQuery, llmModels, saveLlmSettingsOptions, sourceIndexStatesQuery } from './assistant';
import {
  createExcerptOptions,
  deleteCardOptions,
  listCardLinksQuery,
  listCardsQuery,
  listNotebookTagsQuery,
  setCardPositionOptions,
  setFrameSizeOptions,
} from './cards';
import { synthesizeSpeech } from './direct';
import { listDocumentsQuery, listNotebookDocumentsQuery, listNotebooksQuery, refreshDocuments, removeDocumentOptions } from './documents';
import { installEventListener, onLlmDelta } from './events';
import { askEarly, assetUrl, CommandError, invoke, openDialog, saveDialog, SerialisedArgs } from './invoke';
import { documentKeys, llmKeys, notebookKeys } from './keys';
import { bumpLastOpenedAt } from './optimistic';
import { dayOffsetMs, readingDayDetailQuery, searchDocumentContent } from './reading';
import { setReviewSuspendedOptions } from './review';
import type { Card, Document } from './types';
import { makeCard } from '../../testSupport/cards';
import { bodyText } from '../../testSupport/requestBody';

type Answer = { status?: number; type?: string; body: BodyInit | null } | Promise<never>;
let answer: (command: string, args: Record<string, unknown>) => Answer | Promise<Answer>;
let sent: { command: string; args: Record<string, unknown> }[];

beforeEach(() => {
  sent = [];
  answer = () => ({ body: 'null' });
  vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
    const command = url.replace(/^\/(ipc\/)?/, '');
    const args = JSON.parse(await bodyText(init.body)) as Record<string, unknown>;
    sent.push({ command, args });
    const a = await answer(command, args);
    return new Response(a.body, { status: a.status ?? 200, headers: { 'Content-Type': a.type ?? 'application/json' } });
  });
});

afterEach(() => {
  vi.unstubAllGlobals();
});

const json = (value: unknown, status = 200) => ({ status, body: JSON.stringify(value) });

function card(id: string, fields: Partial<Card> = {}): Card {
  return makeCard({ createdAt: 1, modifiedAt: 1, posX: 10, posY: 20, ...fields, id });
}

function doc(id: string, lastOpenedAt: number | null): Document {
  return {
    id,
    kind: 'pdf',
    title: id,
    authors: null,
    fileHash: 'h',
    fileName: 'f.pdf',
    pageCount: null,
    addedAt: 0,
    lastOpenedAt,
    readingPosition: null,
    contentIndexedAt: null,
    cardCount: 0,
    filePath: '/f.pdf',
    coverPath: null,
  };
}

describe('invoke', () => {
  it('rejects with a CommandError whose message is exactly the core text', async () => {
    answer = () => json('Command list_card not found', 400);
    const error = await invoke('list_card').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(CommandError);
    expect((error as CommandError).message).toBe('Command list_card not found');
    expect((error as CommandError).command).toBe('list_card');
  });

  it('resolves raw audio answers as an ArrayBuffer', async () => {
    answer = () => ({ type: 'audio/mpeg', body: new Uint8Array([1, 2, 3]) });
    const bytes = await synthesizeSpeech('hi', 'en');
    expect(bytes).toBeInstanceOf(ArrayBuffer);
    expect([...new Uint8Array(bytes)]).toEqual([1, 2, 3]);
  });

  it.each([
    // The desktop window's request handler cannot read a Blob-backed body.
    ['kestrovan:', ArrayBuffer],
    ['http:', Blob],
  ])('sends serialised arguments on a %s page as one %O', async (protocol, form) => {
    vi.stubGlobal('location', { protocol });
    const bodies: unknown[] = [];
    vi.stubGlobal('fetch', async (_url: string, init: RequestInit) => {
      bodies.push(init.body);
      return new Response('null', { headers: { 'Content-Type': 'application/json' } });
    });
    const encoder = new TextEncoder();
    await invoke('index_document_content', new SerialisedArgs([encoder.encode('{"documentId":"ü",'), encoder.encode('"pages":[]}')]));
    expect(bodies[0]).toBeInstanceOf(form);
    expect(JSON.parse(await bodyText(bodies[0] as BodyInit))).toEqual({ documentId: 'ü', pages: [] });
  });

  it('turns a failed transport into a CommandError', async () => {
    answer = () => Promise.reject(new TypeError('Failed to fetch'));
    await expect(invoke('list_cards', { notebookId: 'n' })).rejects.toMatchObject({ message: 'Failed to fetch' });
  });
});

describe('askEarly', () => {
  interface Case {
    name: string;
    /** Commands whose answer fails. */
    failing?: string[];
    calls: [string, Record<string, unknown>?][];
    /** Each call's answer, `!text` for a failure. */
    want: string[];
    wantSent: string[];
  }
  const cases: Case[] = [
    {
      name: 'the first call of each command takes its early answer',
      calls: [['list_notebooks'], ['list_documents']],
      want: ['list_notebooks 1', 'list_documents 1'],
      wantSent: ['list_documents', 'list_notebooks'],
    },
    {
      name: 'an answer is taken once',
      calls: [['list_documents'], ['list_documents']],
      want: ['list_documents 1', 'list_documents 2'],
      wantSent: ['list_documents', 'list_notebooks', 'list_documents'],
    },
    {
      name: 'another command sent first drops the answers not yet taken',
      calls: [['list_documents'], ['create_notebook', { title: 'N' }], ['list_notebooks']],
      want: ['list_documents 1', 'create_notebook 1', 'list_notebooks 2'],
      wantSent: ['list_documents', 'list_notebooks', 'create_notebook', 'list_notebooks'],
    },
    {
      name: 'a call with arguments asks for itself and drops them',
      calls: [['list_documents', { notebookId: 'nb' }], ['list_notebooks']],
      want: ['list_documents 2', 'list_notebooks 2'],
      wantSent: ['list_documents', 'list_notebooks', 'list_documents', 'list_notebooks'],
    },
    {
      name: 'a failure reaches the call that takes it; one never taken goes unreported',
      failing: ['list_documents', 'list_notebooks'],
      calls: [['list_documents'], ['get_settings']],
      want: ['!list_documents 1', 'get_settings 1'],
      wantSent: ['list_documents', 'list_notebooks', 'get_settings'],
    },
  ];
  it.each(cases)('$name', async ({ failing = [], calls, want, wantSent }) => {
    const count = new Map<string, number>();
    answer = (command) => {
      const n = (count.get(command) ?? 0) + 1;
      count.set(command, n);
      return json(`${command} ${n}`, failing.includes(command) ? 400 : 200);
    };
    askEarly(['list_documents', 'list_notebooks']);
    const got: string[] = [];
    for (const [command, args] of calls) {
      got.push(await invoke<string>(command, args).catch((error: unknown) => `!${(error as CommandError).message}`));
    }
    expect(got).toEqual(want);
    expect(sent.map((s) => s.command)).toEqual(wantSent);
    // Whatever a case left is dropped before the next one.
    await invoke('get_settings').catch(() => undefined);
  });
});

describe('shell services', () => {
  it('assetUrl percent-encodes each path segment', () => {
    expect(assetUrl('/home/ann/.local/share/com.kestrovan.app/covers/a b#1?.png')).toBe(
      '/asset/home/ann/.local/share/com.kestrovan.app/covers/a%20b%231%3F.png',
    );
  });

  it('the dialogs post their options and answer the chosen paths or null', async () => {
    answer = (command) => json(command === 'shell/dialog/open' ? ['/tmp/a.pdf'] : null);
    const filters = [{ name: 'Books', extensions: ['pdf', 'epub'] }];
    await expect(openDialog({ multiple: true, filters })).resolves.toEqual(['/tmp/a.pdf']);
    await expect(saveDialog({ defaultPath: 'backup.zip' })).resolves.toBeNull();
    expect(sent).toEqual([
      { command: 'shell/dialog/open', args: { multiple: true, filters } },
      { command: 'shell/dialog/save', args: { defaultPath: 'backup.zip' } },
    ]);
  });

  it('a failed dialog rejects with its text', async () => {
    answer = () => json('io error: no display', 400);
    await expect(openDialog()).rejects.toMatchObject({ name: 'CommandError', message: 'io error: no display' });
  });
});

describe('arguments', () => {
  const qc = new QueryClient();
  const run = (vars: Parameters<NonNullable<ReturnType<typeof createExcerptOptions>['mutationFn']>>[0]) =>
    createExcerptOptions(qc).mutationFn!(vars, {} as never);

  it('createExcerpt with an empty text and no anchor sends neither key', async () => {
    await run({ notebookId: 'nb', excerptText: '', color: 'yellow' });
    expect(sent[0]!.args).toEqual({ notebookId: 'nb', color: 'yellow' });
  });

  it('createExcerpt sends the anchor as JSON text and the normalised text', async () => {
    await run({ notebookId: 'nb', anchor: { kind: 'pdf', page: 3 }, excerptText: 'exam-\nple  text\r\n', color: 'blue' });
    expect(sent[0]!.args).toEqual({
      notebookId: 'nb',
      anchor: '{"kind":"pdf","page":3}',
      excerptText: 'example text',
      color: 'blue',
    });
  });

  it('createExcerpt sends a text that normalises to empty as the empty text', async () => {
    await run({ notebookId: 'nb', excerptText: '\u200B \n', color: 'yellow' });
    expect(sent[0]!.args.excerptText).toBe('');
  });

  it.each([[''], [undefined], [null]])('llmModels with preset %j sends null', async (preset) => {
    await llmModels(preset);
    expect(sent[0]!.args).toEqual({ preset: null });
  });

  it('searchDocumentContent asks for one more than shown', async () => {
    await searchDocumentContent('q', 50);
    expect(sent[0]!.args).toEqual({ query: 'q', limit: 51 });
  });

  it('dayOffsetMs is the local offset minus four hours', () => {
    const utcPlusTwo = { getTimezoneOffset: () => -120 } as Date;
    expect(dayOffsetMs(utcPlusTwo)).toBe(2 * 3_600_000 - 4 * 3_600_000);
  });
});

describe('query settings', () => {
  it('coverage and source keys share one entry for the same ids in any order', () => {
    expect(embeddingCoverageQuery(['b', 'a']).queryKey).toEqual(embeddingCoverageQuery(['a', 'b']).queryKey);
    expect(sourceIndexStatesQuery(['b', 'a']).queryKey).toEqual(['llm', 'sources', ['a', 'b']]);
  });

  it('an empty id list and no selected day send nothing', async () => {
    const qc = new QueryClient();
    const observers = [
      new QueryObserver(qc, sourceIndexStatesQuery([])),
      new QueryObserver(qc, embeddingCoverageQuery([])),
      new QueryObserver(qc, readingDayDetailQuery(null)),
    ];
    const unsubscribes = observers.map((o) => o.subscribe(() => {}));
    await new Promise((r) => setTimeout(r, 10));
    unsubscribes.forEach((u) => u());
    expect(readingDayDetailQuery(null).queryKey).toEqual(['activity', 'day', 0]);
    expect(sent).toEqual([]);
  });
});

describe('mutations', () => {
  it('a failed setCardPosition puts the card back and fetches the list again', async () => {
    const qc = new QueryClient({ defaultOptions: { queries: { retry: false, staleTime: Infinity } } });
    const stored = [card('a'), card('b')];
    answer = (command) => (command === 'list_cards' ? json(stored) : json('not found: card a', 400));
    const list = new QueryObserver(qc, listCardsQuery('nb'));
    const unsubscribe = list.subscribe(() => {});
    await vi.waitFor(() => expect(list.getCurrentResult().data).toEqual(stored));

    const seen: Card[][] = [];
    const onOptimistic = vi.fn(() => seen.push(qc.getQueryData<Card[]>(notebookKeys.cards('nb'))!));
    let afterFailure: Card[] | undefined;
    const onError = () => {
      afterFailure = qc.getQueryData<Card[]>(notebookKeys.cards('nb'));
    };
    const mutation = new MutationObserver(qc, setCardPositionOptions(qc, 'nb', { onOptimistic, onError }));
    await expect(mutation.mutate({ id: 'a', x: 99, y: 98 })).rejects.toThrow('not found: card a');

    expect(onOptimistic).toHaveBeenCalledWith({ id: 'a', x: 99, y: 98 });
    expect(seen[0]![0]).toMatchObject({ id: 'a', posX: 99, posY: 98 });
    expect(seen[0]![1]).toEqual(stored[1]);
    expect(afterFailure).toEqual(stored);
    expect(sent.filter((s) => s.command === 'list_cards')).toHaveLength(2);
    unsubscribe();
  });

  // A drop on a map of thousands of cards: the moved card is patched in the list, which is not
  // fetched (and parsed) again; every other card keeps its object, so nothing else is drawn again.
  it.each([
    {
      name: 'a card moved',
      save: (qc: QueryClient) => new MutationObserver(qc, setCardPositionOptions(qc, 'nb')).mutate({ id: 'a', x: 99, y: 98 }),
      command: 'set_card_position',
      want: { posX: 99, posY: 98 },
    },
    {
      name: 'a card given one coordinate, which the core stores as none',
      save: (qc: QueryClient) => new MutationObserver(qc, setCardPositionOptions(qc, 'nb')).mutate({ id: 'a', x: 99, y: null }),
      command: 'set_card_position',
      want: { posX: null, posY: null },
    },
    {
      name: 'a frame resized',
      save: (qc: QueryClient) => new MutationObserver(qc, setFrameSizeOptions(qc, 'nb')).mutate({ id: 'a', w: 320, h: 240 }),
      command: 'set_frame_size',
      want: { frameW: 320, frameH: 240 },
    },
  ])('$name: saved and patched in the cached list, which is not fetched again', async ({ save, command, want }) => {
    const qc = new QueryClient({ defaultOptions: { queries: { retry: false, staleTime: Infinity } } });
    const stored = [card('a', { frameW: 10, frameH: 20 }), card('b')];
    answer = (c) => json(c === 'list_cards' ? stored : null);
    const list = new QueryObserver(qc, listCardsQuery('nb'));
    const unsubscribe = list.subscribe(() => {});
    await vi.waitFor(() => expect(list.getCurrentResult().data).toEqual(stored));
    const before = qc.getQueryData<Card[]>(notebookKeys.cards('nb'))!;
    sent = [];

    await save(qc);

    expect(sent.map((s) => s.command)).toEqual([command]);
    const after = qc.getQueryData<Card[]>(notebookKeys.cards('nb'))!;
    expect(after[0]).toEqual({ ...before[0], ...want });
    expect(after[1]).toBe(before[1]);
    unsubscribe();
  });

  it('removeDocument finishes only after the library, notebooks and shelves were fetched again', async () => {
    const qc = new QueryClient({ defaultOptions: { queries: { retry: false, staleTime: Infinity } } });
    let generation = 0;
    answer = async (command) => {
      if (command === 'remove_document') {
        generation += 1;
        return json(null);
      }
      await new Promise((r) => setTimeout(r, 20));
      return json(command === 'list_notebooks' ? [] : [doc(`g${generation}`, null)]);
    };
    const observers = [
      new QueryObserver(qc, listDocumentsQuery()),
      new QueryObserver(qc, listNotebooksQuery()),
      new QueryObserver(qc, listNotebookDocumentsQuery('nb1')),
      new QueryObserver(qc, listNotebookDocumentsQuery('nb2')),
    ];
    const unsubscribes = observers.map((o) => o.subscribe(() => {}));
    await vi.waitFor(() => expect(observers.every((o) => o.getCurrentResult().isSuccess)).toBe(true));
    sent = [];

    await new MutationObserver(qc, removeDocumentOptions(qc)).mutate('d1');

    expect(sent.map((s) => s.command).sort()).toEqual([
      'list_documents',
      'list_notebook_documents',
      'list_notebook_documents',
      'list_notebooks',
      'remove_document',
    ]);
    expect(qc.getQueryData<Document[]>(notebookKeys.documents('nb2'))![0]!.id).toBe('g1');
    expect(qc.getQueryData<Document[]>(documentKeys.all)![0]!.id).toBe('g1');
    unsubscribes.forEach((u) => u());
  });

  it('refreshDocuments fetches the library and each notebook document list again, and no other notebook list', async () => {
    const qc = new QueryClient({ defaultOptions: { queries: { retry: false, staleTime: Infinity } } });
    let title = 'file-name';
    answer = (command) => json(command === 'list_cards' ? [] : [{ ...doc('d1', null), title }]);
    const observers = [
      new QueryObserver(qc, listDocumentsQuery()),
      new QueryObserver(qc, listNotebookDocumentsQuery('nb1')),
      new QueryObserver(qc, listNotebookDocumentsQuery('nb2')),
      new QueryObserver(qc, listCardsQuery('nb1')),
    ];
    const unsubscribes = observers.map((o) => o.subscribe(() => {}));
    await vi.waitFor(() => expect(observers.every((o) => o.getCurrentResult().isSuccess)).toBe(true));
    sent = [];
    title = 'The Book Title';

    await refreshDocuments(qc);

    expect(sent.map((s) => s.command).sort()).toEqual(['list_documents', 'list_notebook_documents', 'list_notebook_documents']);
    for (const key of [documentKeys.all, notebookKeys.documents('nb1'), notebookKeys.documents('nb2')]) {
      expect(qc.getQueryData<Document[]>(key)![0]!.title).toBe('The Book Title');
    }
    unsubscribes.forEach((u) => u());
  });

  it('createExcerpt refreshes the returned card notebook and the notebook list', async () => {
    const qc = new QueryClient();
    const invalidate = vi.spyOn(qc, 'invalidateQueries');
    answer = () => json(card('new', { notebookId: 'nb-7' }));
    await new MutationObserver(qc, createExcerptOptions(qc)).mutate({ notebookId: 'nb-7', color: 'yellow' });
    expect(invalidate.mock.calls.map((c) => c[0]?.queryKey)).toEqual([
      ['notebooks', 'nb-7', 'cards'],
      ['notebooks', 'list'],
    ]);
  });

  it("deleteCard finishes after its notebook's cards, links, tags and the notebook list were fetched again", async () => {
    const qc = new QueryClient({ defaultOptions: { queries: { retry: false, staleTime: Infinity } } });
    let deleted = false;
    answer = async (command, args) => {
      if (command === 'delete_card') {
        deleted = true;
        return json(null);
      }
      await new Promise((r) => setTimeout(r, 20));
      return json(deleted && args.notebookId === 'nb' ? [] : [{ id: `${command}:${String(args.notebookId)}` }]);
    };
    const observers = [
      new QueryObserver(qc, listCardsQuery('nb')),
      new QueryObserver(qc, listCardLinksQuery('nb')),
      new QueryObserver(qc, listNotebookTagsQuery('nb')),
      new QueryObserver(qc, listCardsQuery('other')),
      new QueryObserver(qc, listNotebookTagsQuery('other')),
      new QueryObserver(qc, listNotebooksQuery()),
    ];
    const unsubscribes = observers.map((o) => o.subscribe(() => {}));
    await vi.waitFor(() => expect(observers.every((o) => o.getCurrentResult().isSuccess)).toBe(true));
    sent = [];

    await new MutationObserver(qc, deleteCardOptions(qc, 'nb')).mutate('c1');

    expect(sent.map((s) => `${s.command} ${String(s.args.notebookId ?? s.args.id ?? '')}`).sort()).toEqual([
      'delete_card c1',
      'list_card_links nb',
      'list_cards nb',
      'list_notebook_tags nb',
      'list_notebooks ',
    ]);
    for (const key of [notebookKeys.cards('nb'), notebookKeys.links('nb'), notebookKeys.tags('nb')]) {
      expect(qc.getQueryData(key)).toEqual([]);
    }
    expect(qc.getQueryData(notebookKeys.cards('other'))).toEqual([{ id: 'list_cards:other' }]);
    unsubscribes.forEach((u) => u());
  });

  it('saveLlmSettings waits for the coverage refetch but not for the model list', async () => {
    const qc = new QueryClient({ defaultOptions: { queries: { retry: false, staleTime: Infinity } } });
    const view = { enabled: true };
    const patch = { enabled: true, preset: 'p', baseUrl: 'http://127.0.0.1:1/v1', chatModel: 'm', embeddingModel: 'e', strict: false, temperature: 0.2 };
    let models = 0;
    answer = () => json({ chunks: 2, embedded: 0 });
    const coverage = new QueryObserver(qc, embeddingCoverageQuery(['d1']));
    // The model list asks the service; its second fetch never answers here.
    const modelList = new QueryObserver(qc, {
      queryKey: llmKeys.models,
      queryFn: () => (models++ === 0 ? Promise.resolve([]) : new Promise<never>(() => {})),
    });
    const unsubscribes = [coverage, modelList].map((o) => o.subscribe(() => {}));
    await vi.waitFor(() => expect(coverage.getCurrentResult().isSuccess && modelList.getCurrentResult().isSuccess).toBe(true));

    answer = (command) => json(command === 'save_llm_settings' ? view : { chunks: 2, embedded: 2 });
    await new MutationObserver(qc, saveLlmSettingsOptions(qc)).mutate(patch);

    expect(qc.getQueryData(llmKeys.settings)).toEqual(view);
    expect(coverage.getCurrentResult().data).toEqual({ chunks: 2, embedded: 2 });
    expect(modelList.getCurrentResult().isFetching).toBe(true);
    expect(models).toBe(2);
    unsubscribes.forEach((u) => u());
  });

  it('setReviewSuspended writes the returned state and chains the caller callback after it', async () => {
    const qc = new QueryClient();
    const state = { cardId: 'c1', state: 2, due: 5, stability: 1, difficulty: 2, reps: 1, lapses: 0, lastReview: null, suspended: true };
    answer = () => json(state);
    const onSuccess = vi.fn(() => expect(qc.getQueryData(['review-state', 'c1'])).toEqual(state));
    await new MutationObserver(qc, setReviewSuspendedOptions(qc, 'c1', { onSuccess })).mutate(true);
    expect(onSuccess).toHaveBeenCalledOnce();
    expect(sent[0]!.args).toEqual({ cardId: 'c1', suspended: true });
  });
});

describe('events', () => {
  it('calls back only for the subscribed request, until unsubscribed', async () => {
    installEventListener(window);
    const texts: string[] = [];
    const stop = await onLlmDelta('r1', (t) => texts.push(t));
    window.__kestrovanEvents!([
      { event: 'llm-delta', payload: { requestId: 'r2', text: 'other' } },
      { event: 'llm-delta', payload: { requestId: 'r1', text: 'one' } },
      { event: 'llm-embed-progress', payload: { requestId: 'r1', coverage: { chunks: 1, embedded: 0 } } },
      { event: 'llm-delta', payload: { requestId: 'r1', text: 'two' } },
    ]);
    stop();
    window.__kestrovanEvents!([{ event: 'llm-delta', payload: { requestId: 'r1', text: 'late' } }]);
    expect(texts).toEqual(['one', 'two']);
  });
});

describe('bumpLastOpenedAt', () => {
  it('stamps the later of now and one past the latest, leaving the others', () => {
    const list = [doc('a', 5_000), doc('b', null), doc('c', 9_000)];
    expect(bumpLastOpenedAt(list, 'b', 7_000)!.map((d) => d.lastOpenedAt)).toEqual([5_000, 9_001, 9_000]);
    expect(bumpLastOpenedAt(list, 'a', 20_000)!.map((d) => d.lastOpenedAt)).toEqual([20_000, null, 9_000]);
  });

  it('leaves a missing list missing', () => {
    expect(bumpLastOpenedAt(undefined, 'a', 1)).toBeUndefined();
  });
});
