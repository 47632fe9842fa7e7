// Browser suite of the study assistant on a local model server with its default limits: passages
// longer than it embeds at once, a server started without embeddings, prompts longer than the
// context, an answer cut off by a stopped server.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { buildPdf } from './fixtures/books.mjs';
import { EMBEDDING_TOKENS, fakeTokens, promptTokens, startModelServer } from './fake_model.mjs';
import { close, launch, open, shot, call } from './harness.mjs';
import { until } from './waits.mjs';

const CONTEXT_TOKENS = 5500;

let page;
let session;
let model;
let books;
let notebook;
let doc;

const button = (name) => page.getByRole('button', { name, exact: true });
const question = () => page.getByRole('textbox', { name: 'Question' });
const answers = () => page.locator('.assistant-answer:not(.assistant-streaming)');
const chatRequests = () => model.requests.filter((r) => r.path.endsWith('/chat/completions'));
const threadsOfDoc = async () => (await call('list_chat_threads', { notebookId: notebook })).filter((t) => t.documentId === doc.id);
const messagesOf = async () => {
  const threads = await threadsOfDoc();
  return threads.length ? call('list_chat_messages', { threadId: threads[0].id }) : [];
};
const words = (word, count) => Array.from({ length: count }, (_, i) => `${word}${i % 10}`).join(' ');
// Table rows such as a book of tide tables prints: figures and signs, which a model's tokenizer
// splits much finer than words.
const rows = (word, symbol, unit, count) =>
  Array.from({ length: count }, (_, i) => `${word}${i % 10} ${symbol}(${i}) = ${i % 7}.${i % 10} ${unit};`).join(' ');
const pieces = (text, size) => Array.from({ length: Math.ceil(text.length / size) }, (_, i) => text.slice(i * size, (i + 1) * size));

/** Whether the element is inside the viewport. */
const inView = (locator) =>
  locator.evaluate((el) => {
    const r = el.getBoundingClientRect();
    return r.top >= 0 && r.bottom <= window.innerHeight;
  });

async function shotBoth(name) {
  await shot(name);
  await page.setViewportSize({ width: 900, height: 600 });
  await shot(`${name}-narrow`);
  await page.setViewportSize({ width: 1280, height: 800 });
}

async function openAsk() {
  await open(`/notebook/${notebook}`);
  await page.locator('.workspace-header').waitFor();
  await page.getByRole('tab', { name: 'Ask' }).click();
  await page.getByRole('tab', { name: 'Ask', selected: true }).waitFor();
}

async function ask(text) {
  await question().fill(text);
  await question().press('Enter');
}

before(async () => {
  // Embedding inputs over 512 tokens are refused, as by a local server started plainly.
  model = await startModelServer({ limits: { contextTokens: CONTEXT_TOKENS } });
  books = mkdtempSync(join(tmpdir(), 'kestrovan-local-'));
  const path = join(books, 'Tidal Notes.pdf');
  writeFileSync(path, buildPdf({ title: 'Tidal Notes', author: 'Ina Vale', pages: 5 }));
  session = await launch('/library', { shotPrefix: 'local-server-' });
  page = session.page;
  [doc] = (await call('import_documents', { paths: [path] })).map((o) => o.document);
  notebook = (await call('create_notebook', { title: 'Coasts' })).id;
  await call('attach_document_to_notebook', { notebookId: notebook, documentId: doc.id });
  await call('index_document_content', {
    documentId: doc.id,
    pages: [
      { page: 1, text: `Tides rise twice a day with the moon. ${words('moon', 50)}`, heading: 'Moon', chapterStart: true },
      { page: 2, text: `Spring tides come at new and full moon. ${words('spring', 50)}`, heading: 'Spring', chapterStart: true },
      { page: 3, text: `Neap tides are the smallest tides of the month. ${words('neap', 50)}`, heading: 'Neap', chapterStart: true },
      { page: 4, text: `Tide tables list the hours of high water for each harbour. ${rows('harbour', 'h', 'm', 160)}`, heading: 'Tables', chapterStart: true },
      { page: 5, text: `Tidal currents turn an hour after high water. ${rows('current', 'v', 'kn', 160)}` },
    ],
  });
  const patch = { enabled: true, preset: 'custom', baseUrl: model.baseUrl, chatModel: 'acme/chat', embeddingModel: 'acme/embed', strict: false, temperature: 0.2 };
  await call('save_llm_settings', { patch });
  await call('save_llm_settings', { patch });
});

after(async () => {
  if (session?.pageErrors.length || session?.consoleErrors.length) console.log(session.pageErrors, session.consoleErrors);
  await close();
  await model?.close();
  rmSync(books, { recursive: true, force: true });
});

describe('assistant on a local model server', () => {
  it('indexes every passage for meaning, the long ones from their first part, with one notice', async () => {
    await openAsk();
    const strip = page.locator('.index-status-strip');
    await strip.getByText(/^0 of \d+ passages searchable by meaning/).waitFor();

    // A server started without embeddings ends the run at its first request, with its own words.
    model.setAccess({ embeddings: false });
    const before = model.requests.length;
    await strip.getByRole('button', { name: 'Index' }).click();
    await page.getByText('This server does not support embeddings. Start it with `--embeddings`', { exact: false }).waitFor();
    assert.equal(model.requests.slice(before).filter((r) => r.path.endsWith('/embeddings')).length, 1);
    await shotBoth('no-embeddings');
    model.setAccess({});

    await strip.getByRole('button', { name: 'Index' }).click();
    const notice = page.getByText(/^\d+ passages? embedded from their first part$/);
    await notice.waitFor();
    await page.getByText('the model server takes at most 512 tokens at once', { exact: false }).waitFor();
    assert.equal(await notice.count(), 1);
    const coverage = await call('embedding_coverage', { documentIds: [doc.id] });
    assert.equal(coverage.embedded, coverage.chunks, JSON.stringify(coverage));
    // With every passage searchable by meaning the strip has nothing left to offer.
    await strip.waitFor({ state: 'detached' });
    const shortened = Number(/^(\d+)/.exec(await notice.innerText())[1]);
    assert.ok(shortened > 0 && shortened < coverage.chunks, `${shortened} of ${coverage.chunks}`);
    // The run learns the limit from its first refusals instead of being refused once per passage.
    const refused = model.requests.slice(before).filter((r) => r.path.endsWith('/embeddings') && r.body.input.some((t) => fakeTokens(t) > EMBEDDING_TOKENS));
    assert.ok(refused.length >= 1 && refused.length <= 3, `${refused.length} refusals`);
    await shotBoth('first-part-notice');
  });

  it('answers a question asked again with the passages that fit the context', async () => {
    const before = chatRequests().length;
    // A long answer, so that the conversation scrolls.
    const more = ' The tables give each harbour its own hours, and the hours move later day by day.'.repeat(12);
    model.enqueue({ pieces: pieces(`High water is listed per harbour [2], twice a day with the moon [1].${more}`, 40), pause: 10 });
    await ask('When is high water at the harbour, and why do tides rise?');
    const answer = answers().filter({ hasText: 'High water is listed per harbour' });
    await answer.waitFor();
    const asked = chatRequests().slice(before);
    assert.equal(asked.length, 2);
    assert.ok(promptTokens(asked[0].body) > CONTEXT_TOKENS);
    assert.ok(promptTokens(asked[1].body) <= CONTEXT_TOKENS);
    const stored = (await messagesOf()).at(-1);
    assert.equal(stored.role, 'assistant');
    assert.equal(stored.content, `High water is listed per harbour [1], twice a day with the moon [2].${more}`);
    assert.deepEqual(stored.citations.map((c) => c.index), [1, 2]);
    await answer.getByRole('button', { name: /^Citation 1: Tidal Notes/ }).waitFor();
    await shotBoth('answer-fewer-passages');
  });

  it('keeps a cut-off answer in view with its error, and does not store it', async () => {
    // The indexing notice has gone, so that nothing covers the conversation.
    await page.getByText(/embedded from their first part$/).waitFor({ state: 'detached' });
    const partial = 'Neap tides are the smallest of the month, ';
    // In the narrow window the conversation is taller than its pane.
    await page.setViewportSize({ width: 900, height: 600 });
    model.enqueue({ pieces: pieces(partial, 6), pause: 30, holdAfter: 300, drop: true });
    await ask('What are neap tides?');
    const alert = page.getByRole('alert');
    await alert.waitFor();
    const failed = page.locator('.assistant-streaming[data-status="error"]');
    await failed.getByText(partial.trim()).waitFor({ timeout: 3000 }).catch(() => undefined);
    const shown = await failed.innerText();
    assert.ok(shown.includes(partial.trim()), `${shown}\n${JSON.stringify(model.requests.at(-1))}`);
    await page.waitForTimeout(300);
    assert.ok(await inView(alert), 'the error is scrolled into view');
    const stored = await messagesOf();
    assert.equal(stored.at(-1).role, 'user');
    assert.equal(stored.at(-1).content, 'What are neap tides?');
    await shot('failed-answer-narrow');
    await page.setViewportSize({ width: 1280, height: 800 });
    await shot('failed-answer');
  });

  it('leaves no conversation behind when a summary fails before its first word', async () => {
    const threads = (await threadsOfDoc()).length;
    model.setLimits({ contextTokens: 50 });
    await button('New conversation').click();
    await page.getByRole('button', { name: 'What the next question is about' }).click();
    await page.getByRole('menuitemradio', { name: 'Tables' }).click();
    await button('Summarise this chapter').click();
    await page.getByRole('alert').waitFor();
    assert.match(await page.getByRole('alert').innerText(), /exceeds the available context size \(50 tokens\)/);
    await button('Ask').waitFor();
    await until(() => page.evaluate(async ([nb, count]) => {
      const list = await (await fetch('/ipc/list_chat_threads', { method: 'POST', body: JSON.stringify({ notebookId: nb }) })).json();
      return list.length === count;
    }, [notebook, threads]), 'the conversation of the failed summary removed');
    assert.equal((await threadsOfDoc()).length, threads);
    await shot('summary-failed');
    model.setLimits({ contextTokens: CONTEXT_TOKENS });
  });
});
