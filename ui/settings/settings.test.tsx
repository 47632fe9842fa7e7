import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { NoticeHost } from '../kit/components/Notices';
import type { LlmSettingsView, ModelInfo } from '../shell/bridge/types';
import { fakeIpcFetch, type IpcHandler, type SentCall } from '../testSupport/fakeIpc';
import { AssistantSection } from './components/AssistantSection';
import { TranslationSection } from './components/TranslationSection';

vi.mock('../indexing/components/IndexStatusRow', () => ({ IndexStatusRow: () => <div data-testid="index-row" /> }));

const defaults: LlmSettingsView = {
  enabled: false,
  preset: 'ollama',
  baseUrl: 'http://localhost:11434/v1',
  chatModel: '',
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

const chat = (id: string): ModelInfo => ({
  id,
  kind: 'chat',
  context: null,
  inputPrice: null,
  outputPrice: null,
  reasonsByDefault: false,
});

let sent: SentCall[];
let stored: LlmSettingsView;
let handlers: Record<string, IpcHandler>;
const refuse = (text: string) => ({ status: 400, value: text });

/** Stands in for the core's save: the two refusals it makes, and the key kept out of the view. */
function saveLike(args: Record<string, unknown>) {
  const patch = args.patch as Record<string, unknown>;
  if (patch.enabled === true && String(patch.baseUrl).trim() === '') return refuse('invalid input: a base URL is required');
  const prompt = String(patch.translationPrompt ?? '');
  if (prompt !== '' && !prompt.includes('{text}')) {
    return refuse('invalid input: the translation prompt must contain {text}');
  }
  const { apiKey, ...fields } = patch;
  const hasApiKey = typeof apiKey === 'string' ? apiKey.trim() !== '' : stored.hasApiKey;
  stored = { ...stored, ...(fields as Partial<LlmSettingsView>), hasApiKey };
  return { status: 200, value: stored };
}

const saves = () => sent.filter((call) => call.command === 'save_llm_settings').map((call) => call.args.patch);

function show(section: 'assistant' | 'translation', view: Partial<LlmSettingsView> = {}) {
  stored = { ...defaults, ...view };
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      {section === 'assistant' ? <AssistantSection /> : <TranslationSection />}
      <NoticeHost theme="light" />
    </QueryClientProvider>,
  );
}

const notice = (text: string) => screen.findByText(text, { selector: '.kit-notices *' });
const settle = () => act(() => new Promise((done) => setTimeout(done, 50)));

/** Holds each answer to `command` until the test releases it; the call is recorded when sent. */
function hold(command: string) {
  const held: (() => void)[] = [];
  const fake = fakeIpcFetch(sent, handlers);
  vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
    if (url !== `/ipc/${command}`) return fake(url, init);
    const args = JSON.parse(String(init.body)) as Record<string, unknown>;
    sent.push({ command, args });
    await new Promise<void>((go) => held.push(go));
    const { status, value } = await handlers[command]!(args);
    return new Response(JSON.stringify(value), { status, headers: { 'Content-Type': 'application/json' } });
  });
  return held;
}

beforeEach(() => {
  vi.stubGlobal('matchMedia', () => ({ matches: false, addEventListener: () => {}, removeEventListener: () => {} }));
  sent = [];
  handlers = {
    llm_settings: () => ({ status: 200, value: stored }),
    save_llm_settings: saveLike,
    llm_models: () => ({ status: 200, value: [chat('a'), chat('b')] }),
  };
  vi.stubGlobal('fetch', fakeIpcFetch(sent, handlers));
});

afterEach(() => vi.unstubAllGlobals());

describe('AssistantSection', () => {
  it('starts on the local preset, off, with typed model fields and their suggestions', async () => {
    show('assistant');
    const providers = await screen.findByRole('group', { name: 'Provider' });
    expect((within(providers).getByRole('button', { name: 'Ollama' })).getAttribute('aria-pressed')).toBe('true');
    expect((screen.getByRole('switch', { name: 'Assistant' })).textContent).toBe('Off');
    expect((screen.getByLabelText('Endpoint') as HTMLInputElement).value).toBe('http://localhost:11434/v1');
    expect(screen.queryByLabelText(/API key/)).toBeNull();
    expect((screen.getByLabelText('Chat model')).getAttribute('placeholder')).toBe('Test the connection to list models');
    expect((screen.getByLabelText('Embedding model')).getAttribute('placeholder')).toBe('Test the connection to list models');
    expect(screen.getByRole('button', { name: 'qwen3:8b' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'bge-m3' })).toBeTruthy();
  });

  it('shows the refusal of an empty endpoint and leaves the toggle off', async () => {
    show('assistant', { baseUrl: '' });
    fireEvent.click(await screen.findByRole('switch', { name: 'Assistant' }));
    expect(await notice('invalid input: a base URL is required')).toBeTruthy();
    expect((screen.getByRole('switch', { name: 'Assistant' })).textContent).toBe('Off');
    expect(saves()).toEqual([expect.objectContaining({ enabled: true, baseUrl: '' })]);
  });

  it('keeps a key the core refused and empties the field only once one is stored', async () => {
    show('assistant', { preset: 'openrouter', baseUrl: 'https://openrouter.ai/api/v1' });
    const field = await screen.findByLabelText('API key');
    handlers.save_llm_settings = () => refuse('io error: the key store is locked');
    fireEvent.change(field, { target: { value: 'sk-1' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(await notice('io error: the key store is locked')).toBeTruthy();
    expect((field as HTMLInputElement).value).toBe('sk-1');

    handlers.save_llm_settings = saveLike;
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect((screen.getByLabelText(/API key/) as HTMLInputElement).value).toBe(''));
    expect(screen.getByText('(one is stored)')).toBeTruthy();
    expect((screen.getByLabelText(/API key/)).getAttribute('placeholder')).toBe('••••••••');
    expect(saves().map((patch) => (patch as { apiKey?: string }).apiKey)).toEqual(['sk-1', 'sk-1']);
  });

  it.each([
    ['ollama', false, [], 'The endpoint answered but serves no models'],
    ['ollama', false, [chat('a'), chat('b')], 'Connected — 2 models available'],
    ['openrouter', false, [chat('a'), chat('b')], 'Reached the endpoint — 2 models listed'],
    ['openrouter', true, [chat('a')], 'Connected — 1 models available'],
  ])('a test on %s (key stored: %s) listing %j says %s', async (preset, hasApiKey, models, text) => {
    handlers.llm_models = () => ({ status: 200, value: models });
    show('assistant', { preset, hasApiKey });
    fireEvent.click(await screen.findByRole('button', { name: 'Test connection' }));
    expect(await notice(text)).toBeTruthy();
    expect(sent.find((call) => call.command === 'llm_models')?.args).toEqual({ preset });
  });

  it('forgets the listed models when a test fails and shows the error text alone', async () => {
    show('assistant');
    fireEvent.click(await screen.findByRole('button', { name: 'Test connection' }));
    expect(await screen.findByText('2 chat · 0 embedding')).toBeTruthy();
    handlers.llm_models = () => refuse('the endpoint did not return a model list: 404');
    fireEvent.click(screen.getByRole('button', { name: 'Test connection' }));
    expect(await notice('the endpoint did not return a model list: 404')).toBeTruthy();
    expect(screen.queryByText('2 chat · 0 embedding')).toBeNull();
    expect((screen.getByLabelText('Chat model')).getAttribute('placeholder')).toBe('Test the connection to list models');
  });

  it('keeps the endpoint in use when switching to the preset without an address', async () => {
    show('assistant', { baseUrl: 'http://box.lan:8080/v1' });
    fireEvent.click(await screen.findByRole('button', { name: 'Other endpoint' }));
    await waitFor(() => expect(saves()).toHaveLength(1));
    expect(saves()[0]).toMatchObject({ preset: 'custom', baseUrl: 'http://box.lan:8080/v1' });
    expect(saves()[0]).not.toHaveProperty('apiKey');
  });

  it('sends a change made while a save is on its way on top of that save', async () => {
    show('assistant', { baseUrl: 'http://old.lan/v1' });
    const held = hold('save_llm_settings');
    const field = await screen.findByLabelText('Endpoint');
    fireEvent.change(field, { target: { value: 'http://new.lan/v1' } });
    fireEvent.blur(field);
    fireEvent.click(screen.getByRole('switch', { name: 'Assistant' }));
    await waitFor(() => expect(held.length).toBeGreaterThan(0));
    await act(async () => held[0]!());
    await waitFor(() => expect(held.length).toBe(2));
    await act(async () => held[1]!());
    expect(saves()).toEqual([
      expect.objectContaining({ baseUrl: 'http://new.lan/v1', enabled: false }),
      expect.objectContaining({ baseUrl: 'http://new.lan/v1', enabled: true }),
    ]);
    await waitFor(() => expect(screen.getByRole('switch', { name: 'Assistant' }).textContent).toBe('On'));
    expect((screen.getByLabelText('Endpoint') as HTMLInputElement).value).toBe('http://new.lan/v1');
  });

  it.each([
    { name: 'left before the click', blur: true },
    { name: 'still focused', blur: false },
  ])('tests the endpoint the screen shows: $name', async ({ blur }) => {
    show('assistant', { baseUrl: 'http://old.lan/v1' });
    const field = await screen.findByLabelText('Endpoint');
    fireEvent.change(field, { target: { value: 'http://new.lan/v1' } });
    if (blur) fireEvent.blur(field);
    fireEvent.click(screen.getByRole('button', { name: 'Test connection' }));
    expect(await notice('Connected — 2 models available')).toBeTruthy();
    const order = sent.map((call) => call.command).filter((command) => command !== 'llm_settings');
    expect(order).toEqual(['save_llm_settings', 'llm_models']);
    expect(saves()[0]).toMatchObject({ baseUrl: 'http://new.lan/v1' });
  });

  it('drops a test still running when the preset changes', async () => {
    handlers.llm_models = () => ({ status: 200, value: [chat('a'), chat('b'), chat('c')] });
    show('assistant');
    const held = hold('llm_models');
    fireEvent.click(await screen.findByRole('button', { name: 'Test connection' }));
    await waitFor(() => expect(held.length).toBe(1));
    expect(screen.getByText('Testing…')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'LM Studio' }));
    await waitFor(() => expect(stored.preset).toBe('lmstudio'));
    await act(async () => held[0]!());
    await settle();
    expect(screen.queryByText('Connected — 3 models available')).toBeNull();
    expect(screen.queryByText('3 chat · 0 embedding')).toBeNull();
    expect(screen.getByRole('button', { name: 'Test connection' })).toBeTruthy();
    expect(screen.getByLabelText('Chat model').getAttribute('placeholder')).toBe('Test the connection to list models');
  });

  it('shows the index row, then the caution of the open mode', async () => {
    show('assistant', { strict: false });
    const caution = await screen.findByText(/A small model states a plausible falsehood/);
    expect(screen.getByTestId('index-row').nextElementSibling).toBe(caution);
  });

  it('saves a typed chat model on leaving the field, and nothing when it is unchanged', async () => {
    show('assistant');
    const field = await screen.findByLabelText('Chat model');
    fireEvent.blur(field);
    expect(saves()).toEqual([]);
    fireEvent.change(field, { target: { value: 'qwen3:8b' } });
    expect(screen.queryByRole('button', { name: 'qwen3:8b' })).toBeNull();
    fireEvent.blur(field);
    await waitFor(() => expect(saves()).toEqual([expect.objectContaining({ chatModel: 'qwen3:8b' })]));
  });
});

describe('TranslationSection', () => {
  it('asks nothing of the model service while the assistant is off', async () => {
    show('translation', { translationProvider: 'model' });
    expect(await screen.findByText(/The model provider is off/)).toBeTruthy();
    expect(sent.some((call) => call.command === 'llm_models')).toBe(false);
  });

  it('keeps a refused template and shows why', async () => {
    show('translation', { translationProvider: 'model', enabled: true });
    const area = await screen.findByLabelText('Prompt template');
    fireEvent.change(area, { target: { value: 'Translate this' } });
    fireEvent.blur(area);
    expect(await notice('invalid input: the translation prompt must contain {text}')).toBeTruthy();
    expect((area as HTMLInputElement).value).toBe('Translate this');
  });

  it('offers no models once listing them fails, not the list before', async () => {
    show('translation', { translationProvider: 'model', enabled: true });
    expect(await screen.findByText('Not selected')).toBeTruthy();
    handlers.llm_models = () => refuse('the endpoint did not return a model list: 500');
    fireEvent.click(screen.getByRole('button', { name: 'Chat' }));
    await waitFor(() => expect(screen.getByLabelText('Translation model').getAttribute('placeholder')).toBe('Test the connection to list models'));
    expect(screen.queryByText('Not selected')).toBeNull();
  });

  it('falls back to a typed model when the preset was never set up', async () => {
    handlers.llm_models = () => refuse('invalid input: lmstudio has not been set up under Assistant yet');
    show('translation', { translationProvider: 'model', enabled: true, translationPreset: 'lmstudio' });
    await waitFor(() => expect(sent.some((call) => call.command === 'llm_models')).toBe(true));
    expect(sent.find((call) => call.command === 'llm_models')?.args).toEqual({ preset: 'lmstudio' });
    expect((await screen.findByLabelText('Translation model')).getAttribute('placeholder')).toBe('Test the connection to list models');
    expect(screen.queryByText(/has not been set up/)).toBeNull();
  });
});
