// Browser suite of the Ask tab against the real core and a small model server of its own.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { buildPdf } from './fixtures/books.mjs';
import { startModelServer } from './fake_model.mjs';
import { startTranslationServer } from './fake_translation.mjs';
import { close, launch, open, shot, call } from './harness.mjs';
import { until } from './waits.mjs';

const REWRITTEN = 'When are quiet hours planned?';

let page;
let session;
let model;
let studio;
let web;
let books;
let notebook;
let doc;

const button = (name) => page.getByRole('button', { name, exact: true });
const panel = () => page.locator('.assistant-panel');
const streaming = () => page.locator('.assistant-streaming');
const answers = () => page.locator('.assistant-answer:not(.assistant-streaming)');
const question = () => page.getByRole('textbox', { name: 'Question' });
const translationPanel = () => page.getByRole('region', { name: 'translation panel' });
const answerRequests = () => model.requests.filter((r) => r.path.endsWith('/chat/completions') && !JSON.stringify(r.body.messages).includes('Conversation so far:'));
const rewrites = () => model.requests.filter((r) => r.path.endsWith('/chat/completions') && JSON.stringify(r.body.messages).includes('Conversation so far:'));
const messagesOf = async () => {
  const threads = (await call('list_chat_threads', { notebookId: notebook })).filter((t) => t.documentId === doc.id);
  return threads.length ? call('list_chat_messages', { threadId: threads[0].id }) : [];
};
// A page long enough to be a passage of its own: the sentence, then filler words of its own.
const pageText = (sentence, word) => `${sentence} ${Array.from({ length: 200 }, (_, i) => `${word}${i % 10}`).join(' ')}`;
const pieces = (text, size) => Array.from({ length: Math.ceil(text.length / size) }, (_, i) => text.slice(i * size, (i + 1) * size));

async function settings(changes) {
  const patch = { enabled: true, preset: 'custom', baseUrl: model.baseUrl, chatModel: 'acme/chat', embeddingModel: '', strict: false, temperature: 0.2, ...changes };
  // A preset switch starts from that preset's stored models; the second save sets them.
  await call('save_llm_settings', { patch });
  await call('save_llm_settings', { patch });
}

/** A second endpoint set up as the LM Studio preset, then back to the preset in use. */
async function setUpStudio() {
  const patch = { enabled: true, preset: 'lmstudio', baseUrl: studio.baseUrl, chatModel: 'studio/chat', embeddingModel: '', strict: false, temperature: 0.2, translationProvider: 'model', translationPreset: 'lmstudio' };
  await call('save_llm_settings', { patch });
  await call('save_llm_settings', { patch });
  await call('save_llm_settings', { patch: { ...patch, preset: 'custom', baseUrl: model.baseUrl, chatModel: 'acme/chat' } });
}

async function openAsk() {
  await open(`/notebook/${notebook}`);
  await page.locator('.workspace-header').waitFor();
  const tab = page.getByRole('tab', { name: 'Ask' });
  await tab.click();
  await page.getByRole('tab', { name: 'Ask', selected: true }).waitFor();
}

async function ask(text) {
  await question().fill(text);
  await question().press('Enter');
}

const idle = () => button('Ask').waitFor();

/** Drags across the text-layer span of page 1 that holds `word`. */
async function selectText(word) {
  const span = page.locator('.pdf-page[data-page="1"] .textLayer span', { hasText: word }).first();
  await span.waitFor();
  await span.scrollIntoViewIfNeeded();
  const box = await span.boundingBox();
  await page.mouse.move(box.x + 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2, { steps: 4 });
  await page.mouse.move(box.x + box.width - 2, box.y + box.height / 2, { steps: 4 });
  await page.mouse.up();
  await page.getByLabel('Selection actions').waitFor();
}

before(async () => {
  model = await startModelServer({ models: ['acme/chat', 'acme/other'], complete: () => REWRITTEN });
  studio = await startModelServer({ models: ['studio/chat', 'studio/translate'] });
  web = await startTranslationServer();
  books = mkdtempSync(join(tmpdir(), 'kestrovan-ask-'));
  const path = join(books, 'Attention Span.pdf');
  writeFileSync(path, buildPdf({ title: 'Attention Span', author: 'Ada Marsh', pages: 4 }));
  session = await launch('/library', { shotPrefix: 'ask-' });
  page = session.page;
  [doc] = (await call('import_documents', { paths: [path] })).map((o) => o.document);
  notebook = (await call('create_notebook', { title: 'Focus' })).id;
  await call('attach_document_to_notebook', { notebookId: notebook, documentId: doc.id });
  await call('index_document_content', {
    documentId: doc.id,
    pages: [
      { page: 1, text: pageText('Attention is a scarce resource. A reader keeps attention on a page for about eight minutes.', 'alpha'), heading: 'Scarcity', chapterStart: true },
      { page: 2, text: pageText('Interruptions cost more than their length: refocusing takes twenty minutes.', 'beta') },
      { page: 3, text: pageText('Deep work needs long quiet hours and a closed door.', 'gamma'), heading: 'Depth', chapterStart: true },
      { page: 4, text: pageText('Quiet hours are planned a week ahead, like meetings.', 'delta') },
    ],
  });
  await call('set_document_chapters', { documentId: doc.id, chapters: [{ title: 'Scarcity', unitStart: 1 }, { title: 'Depth', unitStart: 3 }], unitCount: 4 });
});

after(async () => {
  if (session?.pageErrors.length || session?.consoleErrors.length) console.log(session.pageErrors, session.consoleErrors);
  await close();
  await model?.close();
  await studio?.close();
  await web?.close();
  rmSync(books, { recursive: true, force: true });
});

describe('ask tab', () => {
  it('asks for set-up while the assistant is off or has no model', async () => {
    await openAsk();
    await panel().or(page.getByText('Set up a model under Settings → Assistant to ask questions about your sources.')).waitFor();
    assert.equal(await panel().count(), 0);
    await shot('not-configured');
    await settings({ chatModel: '' });
    await openAsk();
    await page.getByText('Set up a model under Settings → Assistant to ask questions about your sources.').waitFor();
    assert.equal(await panel().count(), 0);
  });

  it('streams an answer, then shows it stored with its citation chip', async () => {
    await settings({});
    await openAsk();
    await page.getByText('Ask about what you are reading.', { exact: false }).waitFor();
    await shot('empty-conversation');
    const text = 'A reader keeps attention on a page for about eight minutes [1]. Interruptions cost far more [1].';
    // The rest of the answer waits until its first part has been seen, however slow the machine.
    let rest;
    model.enqueue({ pieces: pieces(text, 6), pause: 60, gate: { at: 4, open: new Promise((open) => (rest = open)) } });
    await ask('How long does attention last?');
    await page.locator('.assistant-question', { hasText: 'How long does attention last?' }).waitFor();
    // Part of the answer shows while the rest is still being written.
    await streaming().getByText('A reader keeps', { exact: false }).waitFor();
    assert.notEqual(await streaming().innerText(), text);
    assert.ok(await button('Stop').isVisible());
    await shot('streaming');
    rest();
    await idle();
    await answers().first().getByRole('button', { name: /^Citation 1: Attention Span — pp?\. 1\b/ }).first().waitFor();
    assert.equal(await streaming().count(), 0);
    assert.equal((await answers().first().innerText()).includes('[1]'), false);
    await page.getByText("Sentences without a citation are the model's own, not your sources'.").waitFor();
    await button('Show 1 passages').click();
    await page.getByRole('button', { name: /^\[1\] Attention Span — pp?\. 1\b/ }).waitFor();
    await shot('answer-with-citation');
    const stored = await messagesOf();
    assert.deepEqual(stored.map((m) => m.role), ['user', 'assistant']);
    assert.equal(stored[1].content, text);
  });

  it('rewrites a follow-up into a standalone search question', async () => {
    const before = rewrites().length;
    model.enqueue({ pieces: pieces('A week ahead, like meetings [1].', 8), pause: 20 });
    await ask('And then?');
    await page.locator('.assistant-answer', { hasText: 'A week ahead, like meetings' }).waitFor();
    await idle();
    const asked = rewrites().slice(before);
    assert.equal(asked.length, 1);
    assert.ok(JSON.stringify(asked[0].body.messages).includes('Follow-up: And then?'));
    // The passages were found with the rewritten question: its words are only on page 4.
    const answerPrompt = JSON.stringify(answerRequests().at(-1).body.messages);
    assert.ok(answerPrompt.includes('planned a week ahead'), answerPrompt);
    assert.ok(answerPrompt.includes('And then?'));
    const stored = await messagesOf();
    assert.deepEqual(stored.map((m) => m.role), ['user', 'assistant', 'user', 'assistant']);
    await page.getByTitle('Past conversations').click();
    await page.getByRole('button', { name: /^Delete “/ }).waitFor();
    await shot('past-conversations');
    await page.keyboard.press('Escape');
  });

  it('jumps to the cited page from a chip', async () => {
    const chip = answers().last().getByRole('button', { name: /^Citation 1: / });
    const cited = Number(/— pp?\. (\d+)/.exec(await chip.getAttribute('title'))[1]);
    assert.ok(cited > 1, 'the follow-up cites a later page than the one shown');
    await page.locator('.pdf-page[data-page="1"] .textLayer span').first().waitFor();
    await chip.click();
    await page.waitForFunction((p) => /^Page (\d+) of/.exec(document.querySelector('.pdf-page-field input')?.getAttribute('aria-label') ?? '')?.[1] === String(p), cited);
    await shot('citation-jump');
  });

  it('summarises a chapter in a conversation bound to it', async () => {
    await button('New conversation').click();
    await page.getByText('Ask about what you are reading.', { exact: false }).waitFor();
    await page.getByRole('button', { name: 'What the next question is about' }).click();
    await page.getByRole('menuitemradio', { name: 'Depth' }).click();
    model.enqueue({ pieces: pieces('Depth asks for quiet hours planned ahead [1][2].', 7), pause: 30 });
    await button('Summarise this chapter').click();
    await page.locator('.assistant-question', { hasText: 'Summarise “Depth”' }).waitFor();
    await idle();
    await page.locator('.assistant-answer', { hasText: 'Depth asks for quiet hours planned ahead' }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'What the next question is about' }).isDisabled(), true);
    assert.match(await page.getByRole('button', { name: 'What the next question is about' }).innerText(), /Depth/);
    const threads = await call('list_chat_threads', { notebookId: notebook });
    assert.equal(threads[0].chapter, 'Depth');
    assert.equal(threads.length, 2);
    const prompt = JSON.stringify(answerRequests().at(-1).body.messages);
    assert.ok(prompt.includes('Deep work needs long quiet hours'));
    assert.ok(!prompt.includes('refocusing takes twenty minutes'));
    await shot('chapter-summary');
  });

  it('stops an answer before it starts streaming', async () => {
    const held = 4000;
    model.enqueue({ pieces: ['never shown'], holdBefore: held });
    const started = Date.now();
    await ask('What about meetings?');
    await page.getByText('Reading your sources…').waitFor();
    await shot('thinking');
    await button('Stop').click();
    await idle();
    assert.ok(Date.now() - started < held, 'the core ended the request before the model answered');
    assert.equal(await page.getByText('never shown').count(), 0);
  });

  it('keeps the partial answer when stopped while streaming', async () => {
    const full = 'Quiet hours are planned a week ahead, like meetings, and kept like them as well [1].';
    model.enqueue({ pieces: pieces(full, 4), pause: 150 });
    await ask('How are quiet hours planned?');
    await streaming().getByText('Quiet hours', { exact: false }).waitFor();
    await button('Stop').click();
    await idle();
    const stored = (await messagesOf()).at(-1);
    assert.equal(stored.role, 'assistant');
    assert.ok(stored.content.length > 0 && stored.content.length < full.length, stored.content);
    assert.ok(full.startsWith(stored.content));
    await page.locator('.assistant-answer', { hasText: stored.content }).waitFor();
  });

  it('shows the core error text when the model fails', async () => {
    await settings({ baseUrl: 'http://127.0.0.1:9/v1' });
    await openAsk();
    await ask('Does this fail?');
    const alert = page.getByRole('alert');
    await alert.waitFor();
    assert.ok((await alert.innerText()).length > 0);
    await shot('error');
    await settings({});
  });

  it('explains a selection, then simplifies it, and makes an excerpt with the explanation', async () => {
    model.enqueue({ pieces: pieces('Attention Span is the title: it names the book.', 6), pause: 60 });
    await openAsk();
    await selectText('Attention');
    await button('Explain selection').click();
    const panel = page.getByRole('region', { name: 'explanation panel' });
    await panel.getByText('Attention Span is', { exact: false }).waitFor();
    await shot('explain-streaming');
    await panel.getByText('Attention Span is the title: it names the book.', { exact: true }).waitFor();
    const asked = answerRequests().at(-1);
    assert.ok(JSON.stringify(asked.body.messages).includes('Attention'));
    assert.equal(await panel.getByRole('button', { name: 'Explain', exact: true }).getAttribute('aria-pressed'), 'true');
    await shot('explain-done');

    model.enqueue({ pieces: ['In short: the book is called that.'], pause: 10 });
    await panel.getByRole('button', { name: 'Simplify', exact: true }).click();
    await panel.getByText('In short: the book is called that.').waitFor();
    await panel.getByRole('button', { name: 'Excerpt + explanation' }).click();
    await until(() => page.evaluate(async (nb) => {
      const cards = await (await fetch('/ipc/list_cards', { method: 'POST', body: JSON.stringify({ notebookId: nb }) })).json();
      return cards.some((c) => c.noteMd === '**Explanation**\n\nIn short: the book is called that.');
    }, notebook), 'the card with the explanation');
  });

  it('sends a selection where the notice says: the web service, then the model it falls back to', async () => {
    await settings({ translationProvider: 'google' });
    await openAsk();
    await page.evaluate(() => localStorage.setItem('kestrovan.translationTargetLanguage', 'de'));
    await selectText('Attention');
    await button('Translate selection').click();
    const panel = translationPanel();
    const host = new URL(model.baseUrl).host;
    await panel
      .getByText(`The selected text will be sent to Google through an unofficial translation service. When Google refuses, it goes to the model endpoint at ${host} instead.`)
      .waitFor();
    assert.equal(web.requests.length, 0);
    await shot('translate-notice-web');

    // The web service refuses: the model named in the notice translates.
    web.enqueue({ status: 429 });
    const before = answerRequests().length;
    model.enqueue({ pieces: ['Aufmerksamkeitsspanne'], pause: 10 });
    await panel.getByRole('button', { name: 'Translate now' }).click();
    await panel.getByText('Aufmerksamkeitsspanne', { exact: true }).waitFor();
    await panel.getByText('Translated by acme/chat').waitFor();
    assert.equal(web.requests.length, 1);
    assert.equal(web.requests[0].form.tl, 'de');
    assert.equal(answerRequests().length, before + 1);
    assert.match(await panel.innerText(), /Translate to\s*German/);
    await shot('translate-done');
    await panel.getByRole('button', { name: 'Excerpt + translation' }).click();
    await until(() => page.evaluate(async (nb) => {
      const cards = await (await fetch('/ipc/list_cards', { method: 'POST', body: JSON.stringify({ notebookId: nb }) })).json();
      return cards.some((c) => c.noteMd === '**Translation to German**\n\nAufmerksamkeitsspanne');
    }, notebook), 'the card with the translation');

    // Accepted once: the next selection goes to the web service without asking again.
    await openAsk();
    await selectText('Attention');
    await button('Translate selection').click();
    await panel.getByText('de: Attention', { exact: false }).waitFor();
    assert.equal(await panel.getByRole('button', { name: 'Translate now' }).count(), 0);
    assert.equal(await panel.getByText('Translated by', { exact: false }).count(), 0);
    assert.match(await panel.innerText(), /EN ->/);
  });

  it('sends to the web service when the model preset cannot translate', async () => {
    // A model engine whose translation preset was never set up: the core uses the web service.
    await settings({ translationProvider: 'model', translationPreset: 'openrouter' });
    const asked = web.requests.length;
    const before = answerRequests().length;
    await openAsk();
    // Another target than before, so the core's cache does not answer.
    await page.evaluate(() => localStorage.setItem('kestrovan.translationTargetLanguage', 'fr'));
    await selectText('Attention');
    await button('Translate selection').click();
    const panel = translationPanel();
    await panel.getByText('fr: Attention', { exact: false }).waitFor();
    assert.equal(web.requests.length, asked + 1);
    assert.equal(answerRequests().length, before);
    assert.equal(await panel.getByText('Translated by', { exact: false }).count(), 0);
  });

  it('translates with the model picked on the Settings screen for another preset, after asking for its endpoint', async () => {
    const asked = web.requests.length;
    await setUpStudio();
    await open('/settings');
    const translation = page.getByRole('region', { name: 'Translation', exact: true });
    await translation.getByRole('button', { name: 'LM Studio', exact: true }).click();
    await translation.getByRole('button', { name: 'Translation model' }).click();
    await page.getByRole('option', { name: /studio\/translate/ }).click();
    await until(() => page.evaluate(async () => {
      const view = await (await fetch('/ipc/llm_settings', { method: 'POST', body: '{}' })).json();
      return view.translationModel === 'studio/translate';
    }), 'the translation model saved');
    await translation.scrollIntoViewIfNeeded();
    await shot('translation-other-preset');

    await openAsk();
    await selectText('Attention');
    await button('Translate selection').click();
    const panel = translationPanel();
    // A new endpoint: the notice asks again, naming it.
    const notice = panel.locator('.floating-notice');
    await notice.waitFor();
    const named = await notice.locator('p').innerText();
    studio.enqueue({ pieces: ['Aufmerksamkeit'], pause: 10 });
    await panel.getByRole('button', { name: 'Translate now' }).click();
    await panel.getByText('Aufmerksamkeit', { exact: true }).waitFor();
    assert.equal(await panel.locator('.floating-note').innerText(), 'Translated by studio/translate');
    const sentTo = studio.requests.filter((r) => r.path.endsWith('/chat/completions')).at(-1);
    assert.equal(sentTo.body.model, 'studio/translate');
    assert.equal(web.requests.length, asked);
    assert.equal(named, `The selected text will be sent to the model endpoint at ${new URL(studio.baseUrl).host} for translation.`);
  });

  it('fits the narrow window', async () => {
    await page.setViewportSize({ width: 900, height: 600 });
    await openAsk();
    await answers().first().waitFor();
    await shot('narrow');
    await page.setViewportSize({ width: 1280, height: 800 });
  });
});
