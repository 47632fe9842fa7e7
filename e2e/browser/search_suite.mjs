// Browser suite of searching and indexing against the real core: a real PDF and a generated EPUB
// indexed by the background run and on opening, found from the Search screen and the palette, the
// index states of the sources popover with their actions (a small embedding server of its own), and a
// failed search.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { call, close, launch, noticeShown, open, shot } from './harness.mjs';
import { until } from './waits.mjs';
import { buildPdf } from './fixtures/books.mjs';
import { buildChapteredEpub } from './fixtures/epubBooks.mjs';

const REAL_PDF = '/usr/share/doc/texlive-doc/latex/base/source2e.pdf';
const EMBEDDING_MODEL = 'embed-small';

let page;
let books;
let notebook;
let card;
let embedder;
const docs = {};

/** Answers the model listing and embeddings requests with small vectors made from each text. */
function startEmbeddingServer() {
  const server = createServer((request, response) => {
    let body = '';
    request.on('data', (piece) => (body += piece));
    request.on('end', () => {
      const answer = (status, value) => {
        response.writeHead(status, { 'Content-Type': 'application/json' });
        response.end(JSON.stringify(value));
      };
      if (request.url?.startsWith('/v1/models')) return answer(200, { object: 'list', data: [{ id: EMBEDDING_MODEL, object: 'model' }] });
      if (request.url === '/v1/embeddings') {
        const { input } = JSON.parse(body);
        const data = input.map((text, index) => {
          const v = Array.from({ length: 8 }, (_, k) => 1 + ((text.charCodeAt(k * 7) || 0) % 13));
          return { object: 'embedding', index, embedding: v };
        });
        return answer(200, { object: 'list', model: EMBEDDING_MODEL, data });
      }
      return answer(404, { error: { message: 'no such route' } });
    });
  });
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done(server)));
}

const searchbox = () => page.getByRole('searchbox', { name: 'Search everything' });
const strip = () => page.getByLabel('Searchable sources');
const tab = (name) => page.getByRole('tab', { name });


async function atBothSizes(name) {
  await shot(`${name}-1280`);
  await page.setViewportSize({ width: 900, height: 600 });
  await shot(`${name}-900`);
  await page.setViewportSize({ width: 1280, height: 800 });
}

async function sourcesPopover() {
  await open(`/notebook/${notebook}`);
  await page.getByRole('button', { name: 'Notebook sources' }).click();
  return page.getByRole('dialog', { name: 'Notebook sources' });
}

/** The address's route and its search parameters. */
function route(url) {
  const hash = new URL(url).hash.slice(1);
  const [path, query = ''] = hash.split('?');
  return { path, params: Object.fromEntries(new URLSearchParams(query)) };
}

/** Records every address the router writes, so one that the next screen consumes at once is still seen. */
async function recordAddresses() {
  await page.evaluate(() => {
    window.__addresses = [];
    for (const name of ['pushState', 'replaceState']) {
      const original = history[name].bind(history);
      history[name] = (state, title, url) => {
        window.__addresses.push(String(url));
        return original(state, title, url);
      };
    }
  });
}

const addresses = () => page.evaluate(() => window.__addresses.map((u) => new URL(u, location.href).href));

/** Whether the router went to the notebook with the card chosen, coming from `from`. */
async function wentToCard(from) {
  await page.locator('.workspace-header').waitFor();
  const seen = (await addresses()).map(route);
  return seen.some(
    (r) => r.path === `/notebook/${notebook}` && r.params.card === card.id && (from === undefined || r.params.from === from),
  );
}

const sourceRow = (popover, title) => popover.locator('li.source-row').filter({ hasText: title });

before(async () => {
  assert.ok(existsSync(REAL_PDF), `${REAL_PDF} is installed (texlive-latex-base-doc)`);
  books = mkdtempSync(join(tmpdir(), 'kestrovan-search-'));
  writeFileSync(join(books, 'The Orchard Letters.epub'), buildChapteredEpub({ chapters: 4, paragraphs: 6 }));
  writeFileSync(join(books, 'Blank Scan.pdf'), buildPdf({ title: 'Blank Scan', heading: '', byline: '', pages: 3 }));
  writeFileSync(join(books, 'Damaged Notes.pdf'), buildPdf({ title: 'Damaged Notes', author: 'Nobody' }));
  const session = await launch('/library', { shotPrefix: 'search-' });
  page = session.page;
  embedder = await startEmbeddingServer();
  notebook = (await call('create_notebook', { title: 'Field notes' })).id;
  const names = ['real', 'epub', 'blank', 'damaged'];
  const paths = [REAL_PDF, join(books, 'The Orchard Letters.epub'), join(books, 'Blank Scan.pdf'), join(books, 'Damaged Notes.pdf')];
  const imported = await call('import_documents', { paths });
  for (const [i, { document }] of imported.entries()) {
    docs[names[i]] = document;
    await call('attach_document_to_notebook', { notebookId: notebook, documentId: document.id });
  }
  // A stored copy damaged after the import: the background run must report it and go on.
  writeFileSync(docs.damaged.filePath, 'this is not a PDF any more');
  card = await call('create_excerpt', {
    notebookId: notebook,
    excerptText: 'Marmalade keeps the quince harvest through the winter',
    color: 'yellow',
  });
});

after(async () => {
  await close();
  embedder?.close();
  rmSync(books, { recursive: true, force: true });
});

describe('search and indexing', () => {
  it('the background run indexes every source, reports the one that fails and goes on', async () => {
    await open('/search');
    await strip().getByText('0 of 4 sources searchable').waitFor();
    await page.getByRole('button', { name: 'Index 4 sources' }).click();
    await strip().getByText(/^\d \/ 4 · /).waitFor();
    assert.ok(await page.getByRole('button', { name: /Indexing…/ }).isDisabled());
    await atBothSizes('background-run');
    await noticeShown('Indexed with 1 source failure');
    await strip().getByText('3 of 4 sources searchable').waitFor();
    await page.getByRole('button', { name: 'Index 1 sources' }).waitFor();
    for (const key of ['real', 'epub', 'blank']) assert.equal(await call('is_document_indexed', { documentId: docs[key].id }), true, key);
    assert.equal(await call('is_document_indexed', { documentId: docs.damaged.id }), false);
  });

  it('finds book text from the Search screen and opens a hit in its notebook at its page', async () => {
    await open('/search');
    await searchbox().fill('quokka');
    const group = page.locator('section.search-group').filter({ hasText: 'The Orchard Letters' });
    await group.getByText('Page 2', { exact: true }).waitFor();
    assert.equal(await group.locator('mark').first().textContent(), 'quokka');
    await tab(/^In documents \(1\)$/).waitFor();

    await searchbox().fill('hyphenation');
    const real = page.locator('section.search-group').filter({ hasText: docs.real.title });
    const first = real.locator('.search-hit').first();
    await first.waitFor();
    const pageLabel = await first.locator('.search-hit-label').textContent();
    const pageNumber = Number(/^Page (\d+)$/.exec(pageLabel)[1]);
    assert.ok(pageNumber >= 1 && pageNumber <= 2000, pageLabel);
    assert.match(await real.locator('mark').first().textContent(), /hyphenation/i);
    assert.ok(page.url().includes('q=hyphenation'), page.url());
    await atBothSizes('book-hits');

    const word = await first.locator('mark').first().textContent();
    await first.click();
    await page.locator(`.reader-pane[data-document-id="${docs.real.id}"]`).waitFor();
    // The hit is scrolled into view with the words it found marked, not their whole line.
    const marked = await page.waitForFunction(() => {
      const [range] = [...(CSS.highlights.get('search-flash') ?? [])];
      const view = document.querySelector('.pdf-viewer')?.getBoundingClientRect();
      if (!range || !view) return null;
      const box = range.getBoundingClientRect();
      const page = range.startContainer.parentElement?.closest('[data-page]')?.dataset.page;
      return box.height > 0 && box.top >= view.top && box.bottom <= view.bottom ? [range.toString(), page] : null;
    }, null);
    assert.deepEqual(await marked.jsonValue(), [word, String(pageNumber)]);
    await shot('hit-marked');
    const landed = route(page.url());
    // The document opens in the notebook it belongs to, as the document route resolves it.
    const home = await call('resolve_document_notebook', { documentId: docs.real.id });
    assert.equal(landed.path, `/notebook/${home.id}`);
    assert.deepEqual(
      { doc: landed.params.doc, page: landed.params.page, from: landed.params.from },
      { doc: docs.real.id, page: String(pageNumber), from: 'search' },
    );
    await shot('opened-at-page');

    // The workspace's back step returns to the search that found it.
    await page.getByRole('button', { name: 'Back to search' }).click();
    await real.locator('.search-hit').first().waitFor();
    assert.deepEqual(route(page.url()), { path: '/search', params: { q: 'hyphenation' } });
    assert.equal(await searchbox().inputValue(), 'hyphenation');
  });

  it('finds a card from the Search screen and from the palette, and opens it in its notebook', async () => {
    await open('/search?q=marmalade&tab=cards');
    const hit = page.locator('.search-hit').filter({ hasText: 'Field notes' });
    await hit.locator('mark').first().waitFor();
    await tab(/^Excerpts & notes \(1\)$/).waitFor();
    await shot('card-hits');
    await recordAddresses();
    await hit.click();
    assert.ok(await wentToCard('search'), JSON.stringify(await addresses()));

    await open('/library');
    await page.keyboard.press('Control+k');
    await page.getByPlaceholder('Search cards, jump anywhere…').fill('quince');
    const option = page.getByRole('option').filter({ hasText: 'harvest' });
    await option.waitFor();
    await shot('palette-card');
    await recordAddresses();
    await option.click();
    assert.ok(await wentToCard(), JSON.stringify(await addresses()));
  });

  it('a failed search shows its error and no count', async () => {
    await page.route('**/ipc/search_document_content', (route) =>
      route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify('database is locked') }),
    );
    try {
      await open('/search?q=quokka');
      await page.getByText('Search failed: database is locked').waitFor();
      assert.equal(await tab(/^In documents/).textContent(), 'In documents');
      assert.equal(await page.getByText(/No matches/).count(), 0);
      await shot('failed-search');
    } finally {
      await page.unroute('**/ipc/search_document_content');
    }
  });

  it('the sources popover shows each index state and its actions work', async () => {
    let popover = await sourcesPopover();
    await sourceRow(popover, 'Blank Scan').getByText('No text layer').waitFor();
    await sourceRow(popover, 'Damaged Notes').getByText('Not indexed').waitFor();
    await sourceRow(popover, 'The Orchard Letters').getByText(/^\d+ passages · found by word only$/).waitFor();
    await shot('states-word-only');

    // With an embedding model chosen, the EPUB needs vectors; embedding it makes it ready.
    await call('save_llm_settings', {
      patch: {
        enabled: true,
        preset: 'ollama',
        baseUrl: `http://127.0.0.1:${embedder.address().port}/v1`,
        chatModel: 'chat-small',
        embeddingModel: EMBEDDING_MODEL,
        strict: true,
        temperature: 0.2,
      },
    });
    popover = await sourcesPopover();
    const epub = sourceRow(popover, 'The Orchard Letters');
    await epub.getByText(/^\d+ passages · no vectors$/).waitFor();
    await shot('states-no-vectors');
    await epub.getByRole('button', { name: 'Index', exact: true }).click();
    await epub.getByText(new RegExp(`^\\d+ passages · ${EMBEDDING_MODEL}$`)).waitFor();
    const [state] = await call('source_index_states', { documentIds: [docs.epub.id] });
    assert.ok(state.chunks > 0 && state.embedded === state.chunks, JSON.stringify(state));
    await shot('states-ready');

    // Read again: the source is unindexed until it is opened, and opening the reader indexes it.
    await popover.getByRole('button', { name: 'Index actions for The Orchard Letters' }).click();
    await page.getByRole('menuitem', { name: /Read the source again/ }).click();
    await noticeShown('“The Orchard Letters” will be read again when you open it');
    await epub.getByText('Not indexed').waitFor();
    assert.equal(await call('is_document_indexed', { documentId: docs.epub.id }), false);
    await epub.getByRole('button', { name: /^The Orchard Letters/ }).click();
    await page.locator(`.reader-pane[data-document-id="${docs.epub.id}"]`).waitFor();
    await until(async () => await call('is_document_indexed', { documentId: docs.epub.id }), 'the EPUB indexed on opening');
    await open('/search?q=quokka');
    await page.locator('section.search-group').filter({ hasText: 'The Orchard Letters' }).getByText('Page 2', { exact: true }).waitFor();
  });
});
