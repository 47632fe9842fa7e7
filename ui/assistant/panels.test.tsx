import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { LlmSettingsView } from '../shell/bridge/types';
import { fakeIpcFetch, type IpcHandler, type SentCall } from '../testSupport/fakeIpc';
import { ExplainPanel } from './components/ExplainPanel';
import { TranslatePanel } from './components/TranslatePanel';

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

let sent: SentCall[];
let handlers: Record<string, IpcHandler>;
const translations = () => sent.filter((c) => c.command === 'translate_text').map((c) => c.args);

beforeEach(() => {
  localStorage.clear();
  sent = [];
  handlers = {
    llm_settings: () => ({ status: 200, value: settings }),
    translate_text: (args) => ({
      status: 200,
      value: { translatedText: `[${String(args.targetLanguage)}] ${String(args.text)}`, detectedSourceLanguage: 'en', engine: 'google' },
    }),
    llm_explain: () => ({ status: 200, value: 'It means this.' }),
  };
  vi.stubGlobal('fetch', fakeIpcFetch(sent, handlers));
});

afterEach(() => vi.unstubAllGlobals());

function show(Panel: typeof TranslatePanel, text: string, view: LlmSettingsView = settings) {
  handlers.llm_settings = () => ({ status: 200, value: view });
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const onExcerpt = vi.fn();
  render(
    <QueryClientProvider client={client}>
      <Panel text={text} markerColor="yellow" offset={{ x: 0, y: 0 }} onOffsetChange={() => {}} content={null} onBack={() => {}} onExcerpt={onExcerpt} />
    </QueryClientProvider>,
  );
  return onExcerpt;
}

async function chooseTarget(label: string) {
  fireEvent.pointerDown(screen.getByRole('button', { name: 'Target language' }), { button: 0, ctrlKey: false });
  fireEvent.click(await screen.findByRole('menuitemradio', { name: label }));
}

describe('TranslatePanel', () => {
  it('asks once, then translates at once and never asks again', async () => {
    localStorage.setItem('kestrovan.translationTargetLanguage', 'ru');
    show(TranslatePanel, 'Hello  world');
    fireEvent.click(await screen.findByRole('button', { name: 'Translate now' }));
    await screen.findByText('[ru] Hello world');
    expect(localStorage.getItem('kestrovan.translationNoticeSeen')).toBe('1');
    expect(screen.getByText('EN ->')).toBeTruthy();
    expect(translations()).toEqual([{ text: 'Hello world', targetLanguage: 'ru' }]);
  });

  it('translates again only for a new target, and stores the choice', async () => {
    localStorage.setItem('kestrovan.translationNoticeSeen', '1');
    localStorage.setItem('kestrovan.translationTargetLanguage', 'ru');
    show(TranslatePanel, 'Hello');
    await screen.findByText('[ru] Hello');
    await chooseTarget('German');
    await screen.findByText('[de] Hello');
    expect(localStorage.getItem('kestrovan.translationTargetLanguage')).toBe('de');
    await chooseTarget('German');
    await chooseTarget('Russian');
    await screen.findByText('[ru] Hello');
    expect(translations().map((t) => t.targetLanguage)).toEqual(['ru', 'de', 'ru']);
  });

  it.each([
    { name: 'exactly 5,000 characters are translated', length: 5000, requests: 1 },
    { name: '5,001 characters are refused before any request', length: 5001, requests: 0 },
  ])('$name', async ({ length, requests }) => {
    localStorage.setItem('kestrovan.translationNoticeSeen', '1');
    show(TranslatePanel, 'a'.repeat(length));
    if (requests === 0) await screen.findByText('Select no more than 5,000 characters.');
    else await waitFor(() => expect(translations().length).toBe(1));
    expect(translations().length).toBe(requests);
  });

  it('names the model endpoint for the model engine and asks again for it', async () => {
    localStorage.setItem('kestrovan.translationNoticeSeen', '1');
    show(TranslatePanel, 'Hello', { ...settings, translationProvider: 'model', translationTarget: { baseUrl: 'http://127.0.0.1:1/v1', model: 'acme/chat' } });
    await screen.findByText('The selected text will be sent to the model endpoint at 127.0.0.1:1 for translation.');
    expect(translations()).toEqual([]);
  });

  it.each([
    {
      name: 'a model engine the core cannot use sends to the web service, under its own notice',
      view: { ...settings, translationProvider: 'model', translationPreset: 'lmstudio' },
      seen: ['kestrovan.translationModelNoticeSeen http://localhost:1234/v1'],
      text: 'The selected text will be sent to Google through an unofficial translation service.',
    },
    {
      name: 'a local endpoint accepted does not cover a remote one',
      view: { ...settings, translationProvider: 'model', translationTarget: { baseUrl: 'https://models.example.com/v1', model: 'acme/big' } },
      seen: ['kestrovan.translationNoticeSeen', 'kestrovan.translationModelNoticeSeen http://localhost:11434/v1'],
      text: 'The selected text will be sent to the model endpoint at models.example.com for translation.',
    },
    {
      name: 'the web service accepted does not cover the model it falls back to',
      view: { ...settings, translationTarget: { baseUrl: 'http://localhost:11434/v1', model: 'tg' } },
      seen: ['kestrovan.translationNoticeSeen'],
      text: 'The selected text will be sent to Google through an unofficial translation service. When Google refuses, it goes to the model endpoint at localhost:11434 instead.',
    },
  ])('$name', async ({ view, seen, text }) => {
    for (const key of seen) localStorage.setItem(key, '1');
    show(TranslatePanel, 'Hello', view);
    await screen.findByText(text);
    expect(translations()).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: 'Translate now' }));
    await waitFor(() => expect(translations().length).toBe(1));
  });

  it('shows only the latest answer when an earlier one comes late', async () => {
    localStorage.setItem('kestrovan.translationNoticeSeen', '1');
    localStorage.setItem('kestrovan.translationTargetLanguage', 'ru');
    const held: ((r: Response) => void)[] = [];
    const fake = fakeIpcFetch(sent, handlers);
    vi.stubGlobal('fetch', (url: string, init: RequestInit) => {
      if (url !== '/ipc/translate_text') return fake(url, init);
      const args = JSON.parse(String(init.body)) as { targetLanguage: string };
      sent.push({ command: 'translate_text', args });
      return new Promise<Response>((done) => held.push(() => done(new Response(JSON.stringify({ translatedText: `late ${args.targetLanguage}`, detectedSourceLanguage: null, engine: 'acme/chat' }), { headers: { 'Content-Type': 'application/json' } }))));
    });
    show(TranslatePanel, 'Hello');
    await waitFor(() => expect(held.length).toBe(1));
    await chooseTarget('German');
    await waitFor(() => expect(held.length).toBe(2));
    await act(async () => held[1]!(new Response()));
    await screen.findByText('late de');
    await act(async () => held[0]!(new Response()));
    expect(screen.queryByText('late ru')).toBeNull();
    expect(screen.getByText('Translated by acme/chat')).toBeTruthy();
  });
});

describe('ExplainPanel', () => {
  it('starts by itself and makes the excerpt note from the answer', async () => {
    const onExcerpt = show(ExplainPanel, 'A passage');
    await screen.findByText('It means this.');
    expect(sent.filter((c) => c.command === 'llm_explain').map((c) => (c.args.question as { mode: string }).mode)).toEqual(['explain']);
    fireEvent.click(screen.getByRole('button', { name: 'Excerpt + explanation' }));
    expect(onExcerpt).toHaveBeenCalledWith('**Explanation**\n\nIt means this.');
  });

  it('under StrictMode, asks again after the rehearsed unmount and shows the answer', async () => {
    // As the core does: a request cancelled before it ends answers what it had, here nothing.
    const cancelled = () => sent.filter((c) => c.command === 'llm_cancel').map((c) => c.args.requestId);
    const explained = () => sent.filter((c) => c.command === 'llm_explain').map((c) => (c.args.question as { requestId: string }).requestId);
    handlers.llm_cancel = () => ({ status: 200, value: null });
    handlers.llm_explain = (args) => {
      const { requestId } = args.question as { requestId: string };
      return { status: 200, value: cancelled().includes(requestId) ? '' : 'It means this.' };
    };
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    client.setQueryData(['llm', 'settings'], settings);
    render(
      <StrictMode>
        <QueryClientProvider client={client}>
          <ExplainPanel text="A passage" markerColor="yellow" offset={{ x: 0, y: 0 }} onOffsetChange={() => {}} content={null} onBack={() => {}} onExcerpt={() => {}} />
        </QueryClientProvider>
      </StrictMode>,
    );
    await screen.findByText('It means this.');
    expect(explained().filter((id) => cancelled().includes(id))).toEqual([]);
    expect(explained().length).toBe(1);
  });

  it('shows the set-up text and asks nothing without a chat model', async () => {
    show(ExplainPanel, 'A passage', { ...settings, chatModel: '' });
    await screen.findByText('Set up a model under Settings → Assistant to explain a passage without leaving the page.');
    expect(sent.some((c) => c.command === 'llm_explain')).toBe(false);
  });
});
