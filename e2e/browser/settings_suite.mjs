// Browser suite of the Settings screen's Assistant and Translation sections against the real core
// and a small model server of its own that speaks the OpenAI-compatible /models listing.
// run.sh starts it twice: in a throw-away Secret Service session, and with KESTROVAN_KEY_STORE=none
// on a bus that does not exist, where storing a key fails.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, describe, it } from 'node:test';
import { callRaw, close, launch, open, shot } from './harness.mjs';
import { until } from './waits.mjs';

const KEY = 'sk-suite-key';
const noKeyStore = process.env.KESTROVAN_KEY_STORE === 'none';

const chatModels = [
  { id: 'acme/small-chat', architecture: { output_modalities: ['text'] }, context_length: 131072, pricing: { prompt: '0.00000015', completion: '0.0000006' } },
  { id: 'acme/thinker', architecture: { output_modalities: ['text'] }, context_length: 1048576, reasoning: { default_enabled: true } },
];
const embeddingModels = [{ id: 'acme/embed-m3', architecture: { output_modalities: ['embeddings'] } }];

/** Endpoints under one port: /good/v1 wants the key, /empty/v1 lists nothing, /broken/v1 answers 500. */
function startModelServer() {
  const server = createServer((request, response) => {
    const url = new URL(request.url, 'http://localhost');
    const answer = (status, body) => {
      response.writeHead(status, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify(body));
    };
    if (url.pathname === '/good/v1/models') {
      const embeddings = url.searchParams.get('output_modalities') === 'embeddings';
      return answer(200, { object: 'list', data: embeddings ? embeddingModels : [...chatModels, ...embeddingModels] });
    }
    if (url.pathname === '/empty/v1/models') return answer(200, { object: 'list', data: [] });
    if (url.pathname === '/broken/v1/models') return answer(500, { error: { message: 'the model host fell over' } });
    return answer(404, { error: { message: 'no such route' } });
  });
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done(server)));
}

let page;
let session;
let models;
let modelBase;

const notice = (text) => page.locator('.kit-notices').getByText(text, { exact: true }).last();
const section = (name) => page.getByRole('region', { name, exact: true });
const assistant = () => section('Assistant');
const presetButton = (label) => assistant().getByRole('group', { name: 'Provider' }).getByRole('button', { name: label, exact: true });
const endpointField = () => assistant().getByLabel('Endpoint');
const keyField = () => assistant().getByLabel(/^API key/);
const toggle = () => assistant().getByRole('switch', { name: 'Assistant' });

async function settings() {
  const answer = await callRaw('llm_settings');
  assert.equal(answer.status, 200);
  return answer.body;
}

async function setEndpoint(address) {
  await endpointField().fill(address);
  await endpointField().blur();
  await page.waitForFunction(
    async (want) => (await (await fetch('/ipc/llm_settings', { method: 'POST', body: '{}' })).json()).baseUrl === want,
    address,
  );
}

async function testConnection() {
  await assistant().getByRole('button', { name: 'Test connection' }).click();
  await assistant().getByRole('button', { name: 'Test connection' }).waitFor();
}

before(async () => {
  models = await startModelServer();
  modelBase = `http://127.0.0.1:${models.address().port}`;
  session = await launch('/settings', { shotPrefix: noKeyStore ? 'settings-nokeystore-' : 'settings-' });
  page = session.page;
});

after(async () => {
  await close();
  models?.close();
});

describe('settings without a key store', { skip: !noKeyStore }, () => {
  it('keeps a key whose save failed and shows the core text', async () => {
    await open('/settings');
    await presetButton('Other endpoint').click();
    await keyField().waitFor();
    await keyField().fill(KEY);
    await assistant().getByRole('button', { name: 'Save', exact: true }).click();
    const error = page.locator('.kit-notices').getByText(/^io error: could not store the API key in the system keyring: /);
    await error.waitFor();
    assert.equal(await keyField().inputValue(), KEY);
    assert.equal((await settings()).hasApiKey, false);
    await page.waitForTimeout(500);
    await shot('failed-key-1280');
  });
});

describe('settings with a key store', { skip: noKeyStore }, () => {
  it('starts on the local preset, off, with typed model fields', async () => {
    await open('/settings');
    await toggle().waitFor();
    assert.equal(await presetButton('Ollama').getAttribute('aria-pressed'), 'true');
    assert.equal(await toggle().textContent(), 'Off');
    assert.equal(await endpointField().inputValue(), 'http://localhost:11434/v1');
    assert.equal(await keyField().count(), 0);
    assert.equal(await assistant().getByLabel('Chat model').getAttribute('placeholder'), 'Test the connection to list models');
    await assistant().getByRole('button', { name: 'qwen3:8b' }).waitFor();
    await assistant().getByRole('button', { name: 'bge-m3' }).waitFor();
    await shot('default-1280');
  });

  it('lists the models without a key, and says that a key is still needed', async () => {
    await presetButton('Other endpoint').click();
    await keyField().waitFor();
    await setEndpoint(`${modelBase}/good/v1`);
    await testConnection();
    await notice('Reached the endpoint — 3 models listed').waitFor();
    await assistant().getByText('2 chat · 1 embedding', { exact: true }).waitFor();
  });

  it('stores a key, empties the field and connects with it', async () => {
    await keyField().fill(KEY);
    await assistant().getByRole('button', { name: 'Save', exact: true }).click();
    await assistant().getByText('(one is stored)').waitFor();
    assert.equal(await keyField().inputValue(), '');
    assert.equal(await keyField().getAttribute('placeholder'), '••••••••');
    assert.equal((await settings()).hasApiKey, true);
    await testConnection();
    await notice('Connected — 3 models available').waitFor();
  });

  it('picks the chat and embedding models from the list', async () => {
    await assistant().getByLabel('Chat model').click();
    const list = page.locator('.settings-model-list');
    await list.getByPlaceholder('Search 2 models…').fill('small chat');
    assert.equal(await list.getByRole('option').count(), 1);
    await list.getByText('131K context · $0.15/$0.6 per M').waitFor();
    await list.getByPlaceholder('Search 2 models…').fill('thinker');
    await list.getByText('thinks', { exact: true }).waitFor();
    await list.getByText('1.05M context').waitFor();
    await shot('model-list-1280');
    await list.getByRole('option').first().click();
    await assistant().getByText('Thinks before answering — see the note below if it returns nothing.').waitFor();

    await assistant().getByLabel('Embedding model').click();
    const embeddingList = page.locator('.settings-model-list');
    await embeddingList.getByPlaceholder('Search 1 models…').waitFor();
    await embeddingList.getByRole('option', { name: /acme\/embed-m3/ }).click();
    await page.waitForFunction(
      async () => (await (await fetch('/ipc/llm_settings', { method: 'POST', body: '{}' })).json()).embeddingModel === 'acme/embed-m3',
    );
    const stored = await settings();
    assert.equal(stored.chatModel, 'acme/thinker');
    await page.setViewportSize({ width: 1280, height: 800 });
    await shot('assistant-1280');
    await page.setViewportSize({ width: 900, height: 600 });
    await shot('assistant-900');
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  for (const [path, text] of [
    ['/empty/v1', 'The endpoint answered but serves no models'],
    ['/broken/v1', null],
    ['unreachable', null],
  ]) {
    it(`shows the outcome of a test against ${path}`, async () => {
        await setEndpoint(path === 'unreachable' ? 'http://127.0.0.1:9/v1' : `${modelBase}${path}`);
      const core = await callRaw('llm_models', { preset: null });
      await testConnection();
      if (text) {
        assert.equal(core.status, 200);
        await notice(text).waitFor();
        await notice('Pull or load a model in your provider, then test again.').waitFor();
        await assistant().getByText('0 models found', { exact: true }).waitFor();
      } else {
        assert.notEqual(core.status, 200);
        await notice(core.body).waitFor();
        assert.equal(await assistant().getByText(/ chat · | found$/).count(), 0);
        await shot(`failed-test-${path.replaceAll('/', '')}-1280`);
      }
    });
  }

  it('restores each preset’s profile when switching away and back', async () => {
    await setEndpoint(`${modelBase}/good/v1`);
    await presetButton('Ollama').click();
    await keyField().waitFor({ state: 'detached' });
    assert.equal(await presetButton('Ollama').getAttribute('aria-pressed'), 'true');
    assert.equal(await endpointField().inputValue(), 'http://localhost:11434/v1');
    assert.equal(await assistant().getByLabel('Chat model').inputValue(), '');
    await presetButton('Other endpoint').click();
    await page.waitForFunction((want) => document.querySelector('#settings-endpoint')?.value === want, `${modelBase}/good/v1`);
    const stored = await settings();
    assert.equal(stored.preset, 'custom');
    assert.equal(stored.chatModel, 'acme/thinker');
    assert.equal(stored.embeddingModel, 'acme/embed-m3');
    assert.equal(stored.hasApiKey, true);
    await assistant().getByText('(one is stored)').waitFor();
    await assistant().getByRole('button', { name: 'Clear', exact: true }).click();
    await assistant().getByText('(one is stored)').waitFor({ state: 'detached' });
    assert.equal((await settings()).hasApiKey, false);
  });

  it('keeps a refused translation template and shows why', async () => {
    await toggle().click();
    await page.waitForFunction(() => document.querySelector('[role=switch]')?.textContent === 'On');
    const translation = section('Translation');
    await translation.getByRole('button', { name: 'A model', exact: true }).click();
    const area = translation.getByLabel('Prompt template');
    await area.fill('Translate this, please');
    await area.blur();
    await notice('invalid input: the translation prompt must contain {text}').waitFor();
    assert.equal(await area.inputValue(), 'Translate this, please');
    assert.equal((await settings()).translationPrompt, '');
    const lmStudio = translation.getByRole('button', { name: 'LM Studio', exact: true });
    await lmStudio.click();
    await until(() => page.evaluate(async () => {
      const view = await (await fetch('/ipc/llm_settings', { method: 'POST', body: '{}' })).json();
      return view.translationPreset === 'lmstudio';
    }), 'the translation preset saved');
    // Never set up under Assistant: the listing fails and the field falls back to typing.
    await translation.getByPlaceholder('Test the connection to list models').waitFor();
    assert.equal(await lmStudio.getAttribute('aria-pressed'), 'true');
    assert.equal(await page.locator('.kit-notices').getByText(/has not been set up/).count(), 0);
    await translation.scrollIntoViewIfNeeded();
    await shot('translation-1280');
    await page.setViewportSize({ width: 900, height: 600 });
    await shot('translation-900');
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  it('refuses to turn on without an endpoint and shows the toggle off', async () => {
    await toggle().click();
    await page.waitForFunction(() => document.querySelector('[role=switch]')?.textContent === 'Off');
    await setEndpoint('');
    await toggle().click();
    await notice('invalid input: a base URL is required').waitFor();
    assert.equal(await toggle().textContent(), 'Off');
    assert.equal((await settings()).enabled, false);
  });

  it('keeps an endpoint typed just before turning the assistant on', async () => {
    const address = `${modelBase}/good/v1`;
    await endpointField().fill(address);
    // The click leaves the field: its save and the toggle's go out back to back.
    await toggle().click();
    await page.waitForFunction(() => document.querySelector('[role=switch]')?.textContent === 'On');
    await page.waitForTimeout(300);
    const stored = await settings();
    assert.equal(stored.baseUrl, address);
    assert.equal(stored.enabled, true);
    assert.equal(await endpointField().inputValue(), address);
  });

  it('shows the readers’ text and layout panel under Reading', async () => {
    const reading = section('Reading');
    await reading.scrollIntoViewIfNeeded();
    await reading.getByRole('radio', { name: 'Sepia' }).click();
    assert.equal(await reading.getByRole('radio', { name: 'Sepia' }).getAttribute('aria-checked'), 'true');
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('kestrovan.reading'))).tone, 'sepia');
    await reading.getByRole('button', { name: 'Increase text size' }).click();
    await section('Appearance').evaluate((appearance) => appearance.scrollIntoView({ block: 'start' }));
    await shot('reading-1280');
    await page.setViewportSize({ width: 900, height: 600 });
    await shot('reading-900');
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  it('leaves no page or console errors', () => {
    assert.deepEqual(session.pageErrors, []);
    assert.deepEqual(session.consoleErrors, []);
  });
});
