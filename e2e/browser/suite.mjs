// Browser suite: the built front end against the real core, through the test-only loopback server.
// Started by run.sh, which passes KESTROVAN_URL, KESTROVAN_TOKEN and KESTROVAN_ARTIFACTS.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { buildEpub, buildPdf } from './fixtures/books.mjs';
import { base, callRaw as call, close, launch, open, shot, withPicker } from './harness.mjs';

let page;
let session;

const heading = (name) => page.getByRole('heading', { level: 1, name });
const palette = () => page.getByPlaceholder('Search cards, jump anywhere…');
const isDark = () => page.evaluate(() => document.documentElement.classList.contains('dark'));
const stored = (key) => page.evaluate((k) => localStorage.getItem(k), key);
const railWidth = () => page.locator('.rail-container').evaluate((el) => el.getBoundingClientRect().width);

async function openPalette() {
  await page.keyboard.press('Control+K');
  await palette().waitFor();
}

async function choose(entry) {
  await page.getByRole('option', { name: entry, exact: true }).click();
  await palette().waitFor({ state: 'hidden' });
}

before(async () => {
  session = await launch('/');
  page = session.page;
});

after(close);

describe('shell', () => {
  it('renders the shell and lands on the library', async () => {
    assert.equal(session.firstResponse.status(), 200);
    assert.match(session.firstResponse.headers()['content-security-policy'] ?? '', /script-src 'self'/);
    await heading('Library').waitFor();
    assert.equal(new URL(page.url()).hash, '#/library');
    assert.equal(await page.title(), 'Kestrovan');
    const labels = await page.getByRole('navigation', { name: 'Main' }).locator('a, button').evaluateAll((els) =>
      els.map((el) => el.getAttribute('aria-label')),
    );
    assert.deepEqual(labels, ['Library', 'Review', 'Search everything', 'Activity', 'Quick actions', 'Settings']);
    assert.equal(await railWidth(), 52);
    await shot('library');
  });

  it('the rail navigates and marks the active entry', async () => {
    await open('/library');
    const stops = [
      ['Review', '#/review', 'Review', 'review'],
      ['Search everything', '#/search', 'Search everything', 'search'],
      ['Activity', '#/stats', 'Activity', 'activity'],
      ['Settings', '#/settings', 'Settings', 'settings'],
      ['Library', '#/library', 'Library', 'library-again'],
    ];
    for (const [label, hash, title, name] of stops) {
      await page.getByRole('link', { name: label, exact: true }).click();
      await heading(title).waitFor();
      assert.equal(new URL(page.url()).hash, hash);
      const current = await page.locator('.rail [aria-current="page"]').getAttribute('aria-label');
      assert.equal(current, label);
      await shot(`rail-${name}`);
    }
  });

  it('a rail tooltip shows the label and the key label', async () => {
    await open('/library');
    await page.getByRole('link', { name: 'Search everything' }).hover();
    const tooltip = page.getByRole('tooltip');
    await tooltip.waitFor();
    assert.equal(await tooltip.textContent(), 'Search everythingCtrl Shift F');
    await shot('rail-tooltip');
    await page.mouse.move(600, 400);
  });
});

describe('command palette', () => {
  it('opens with Ctrl+K, filters by one letter, and clears when closed', async () => {
    await open('/library');
    await openPalette();
    assert.equal(await page.getByRole('dialog', { name: 'Command palette' }).count(), 1);
    await shot('palette');
    await palette().fill('t');
    await page.getByRole('option', { name: 'Settings', exact: true }).waitFor();
    const shown = await page.getByRole('option').allTextContents();
    assert.ok(!shown.includes('Review') && !shown.includes('Library') && !shown.includes('Dark'), shown.join(' | '));
    await shot('palette-filtered');
    await page.keyboard.press('Escape');
    await palette().waitFor({ state: 'hidden' });
    await page.getByRole('button', { name: 'Quick actions' }).click();
    await palette().waitFor();
    assert.equal(await palette().inputValue(), '');
    await page.keyboard.press('Control+K');
    await palette().waitFor({ state: 'hidden' });
  });

  it('Ctrl+Shift+F closes the palette and goes to search', async () => {
    await open('/library');
    await openPalette();
    await page.keyboard.press('Control+Shift+F');
    await heading('Search everything').waitFor();
    assert.equal(await palette().count(), 0);
    assert.equal(new URL(page.url()).hash, '#/search');
  });

  it('two characters start a card search and show every entry', async () => {
    await open('/library');
    const direct = await call('search_cards', { query: 'ab' });
    await openPalette();
    await palette().fill('ab');
    for (const entry of [/^Search everything/, 'Library', 'Review', 'Settings', 'Light', 'Dark']) {
      await page.getByRole('option', { name: entry, exact: typeof entry === 'string' }).waitFor();
    }
    if (direct.status === 400) {
      await page.getByRole('status').filter({ hasText: 'Card search unavailable' }).waitFor();
      await page.getByRole('button', { name: 'Retry' }).waitFor();
    } else {
      assert.equal(direct.status, 200);
      await page.getByRole('button', { name: 'Retry' }).waitFor({ state: 'detached' });
    }
    await shot('palette-card-search');
    await page.keyboard.press('Escape');
  });

  it('the keyboard shortcuts entry shows the reference with Ctrl, Alt and Shift', async () => {
    await open('/library');
    await openPalette();
    await choose('Keyboard shortcuts');
    const dialog = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
    await dialog.waitFor();
    const text = await dialog.textContent();
    for (const label of ['Ctrl Shift F', 'Alt P', 'Shift Enter']) assert.ok(text.includes(label), label);
    assert.ok(!/[⌘⌥⇧]/.test(text));
    await shot('shortcut-reference');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'hidden' });
  });
});

describe('theme and preferences', () => {
  it('the chosen theme persists across a reload; following the system removes it', async () => {
    await open('/library');
    await openPalette();
    await choose('Dark');
    assert.equal(await isDark(), true);
    assert.equal(await stored('kestrovan.theme'), 'dark');
    await page.reload();
    await heading('Library').waitFor();
    assert.equal(await isDark(), true);
    await shot('library-dark');

    await openPalette();
    await choose('Light');
    await page.reload();
    await heading('Library').waitFor();
    assert.equal(await isDark(), false);
    assert.equal(await stored('kestrovan.theme'), 'light');

    await openPalette();
    await choose('Follow system');
    assert.equal(await stored('kestrovan.theme'), null);
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForFunction(() => document.documentElement.classList.contains('dark'));
    await page.emulateMedia({ colorScheme: 'light' });
    await page.waitForFunction(() => !document.documentElement.classList.contains('dark'));
  });

  it('keys under the former prefix move on start and take effect', async () => {
    await open('/library');
    await page.evaluate(() => {
      localStorage.removeItem('kestrovan.theme');
      localStorage.setItem('orvandel.theme', 'dark');
      localStorage.setItem('orvandel:library-tab', 'notebooks');
      localStorage.setItem('kestrovan:library-sort', 'title');
      localStorage.setItem('orvandel:library-sort', 'added');
    });
    await page.reload();
    await heading('Library').waitFor();
    assert.equal(await isDark(), true);
    const keys = await page.evaluate(() => Object.fromEntries(Object.entries(localStorage)));
    assert.equal(keys['kestrovan.theme'], 'dark');
    assert.equal(keys['kestrovan:library-tab'], 'notebooks');
    assert.equal(keys['kestrovan:library-sort'], 'title');
    assert.deepEqual(Object.keys(keys).filter((k) => k.startsWith('orvandel')), []);
    await page.evaluate(() => localStorage.clear());
    await page.reload();
    await heading('Library').waitFor();
  });
});

describe('immersive mode', () => {
  it('Ctrl+. collapses the rail outside text fields, and navigating restores it', async () => {
    await open('/library');
    await openPalette();
    await page.keyboard.press('Control+Period');
    await page.keyboard.press('Escape');
    await palette().waitFor({ state: 'hidden' });
    assert.equal(await railWidth(), 52);

    await page.locator('main').click({ position: { x: 5, y: 5 } });
    await page.keyboard.press('Control+Period');
    await page.waitForFunction(() => document.querySelector('.rail-container').getBoundingClientRect().width === 0);
    assert.equal(await page.locator('.rail-container').getAttribute('aria-hidden'), 'true');
    await shot('immersive');
    await page.goto(`${base}#/review`);
    await heading('Review').waitFor();
    await page.waitForFunction(() => document.querySelector('.rail-container').getBoundingClientRect().width === 52);
  });
});

describe('failures', () => {
  it('the library agrees with the core: a failing list shows its failure, never an empty library', async () => {
    await open('/library');
    const [documents, notebooks] = [await call('list_documents'), await call('list_notebooks')];
    if (documents.status === 400 || notebooks.status === 400) {
      await page.getByRole('alert').getByText('Could not load the Library').waitFor();
      assert.equal(await page.getByText('Start with a book').count(), 0);
    } else {
      const shown = documents.body.length === 0 ? page.getByText('Start with a book') : page.getByRole('list', { name: 'Documents' });
      await shown.waitFor();
      assert.equal(await page.getByRole('alert').count(), 0);
    }
    await shot('library-lists');
  });

  it('a list query answered with an error shows the failure and retries', async () => {
    let failing = true;
    await page.route('**/ipc/list_documents', (route) =>
      failing
        ? route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify('database error: disk I/O error') })
        : route.continue(),
    );
    try {
      await open('/library');
      const alert = page.getByRole('alert').filter({ hasText: 'Could not load the Library' });
      await alert.waitFor();
      assert.equal(await page.getByText('Start with a book').count(), 0);
      await shot('library-failure');
      failing = false;
      await alert.getByRole('button', { name: 'Retry' }).click();
      await alert.waitFor({ state: 'detached' });
    } finally {
      await page.unroute('**/ipc/list_documents');
    }
  });

  it('a failed command on the way to a document shows its text as the route error', async () => {
    await open('/library');
    const direct = await call('resolve_document_notebook', { documentId: 'no-such-document' });
    assert.equal(direct.status, 400);
    await page.goto(`${base}#/document/no-such-document`);
    const alert = page.getByRole('alert');
    await alert.waitFor();
    assert.ok((await alert.textContent()).includes(direct.body), await alert.textContent());
    await shot('route-error');
  });

  it('an unknown command rejects with the core text', async () => {
    const answer = await call('list_card');
    assert.deepEqual(answer, { status: 400, body: 'Command list_card not found' });
  });
});

describe('kit styles', () => {
  it("a caller's own class wins over the kit's rule for the same property", async () => {
    await open('/library');
    const padding = await page.evaluate(() => {
      const style = document.createElement('style');
      style.textContent = '.caller-padding { padding-left: 24px; }';
      document.head.append(style);
      const make = (extra) => {
        const b = document.createElement('button');
        b.className = ['kit-button', extra].filter(Boolean).join(' ');
        b.dataset.slot = 'button';
        b.dataset.variant = 'default';
        b.dataset.size = 'sm';
        document.body.append(b);
        const value = getComputedStyle(b).paddingLeft;
        b.remove();
        return value;
      };
      const result = [make(''), make('caller-padding')];
      style.remove();
      return result;
    });
    assert.deepEqual(padding, ['8px', '24px']);
  });
});

describe('library', () => {
  let books;
  const file = (name) => join(books, name);
  // The first PDF's own title replaces its file name's; the second has a blank one, so it keeps the
  // cleaned file-name title and the author found in it. The EPUB is not opened at import: it keeps
  // its cleaned file-name title, not the book's own, and has no author, page count or cover.
  const PDF = 'Deep Work (Ada Marsh) [books.example.com].pdf';
  const PDF_BLANK_TITLE = 'Digital Minimalism (Ada Marsh) [pdfs.example.org].pdf';
  const EPUB = 'The Fixture Book [epubs.example.net].epub';
  const pdfBook = (title) => ({ title, authors: 'Ada Marsh', byline: 'Ada Marsh · 1 p.', pageCount: 1, cover: [360, 466] });
  const BOOKS = [
    pdfBook('Deep Work: Rules for Focused Success'),
    pdfBook('Digital Minimalism'),
    { title: 'The Fixture Book', authors: null, byline: 'EPUB', pageCount: null, cover: null },
  ];
  const grid = () => page.getByRole('list', { name: 'Documents' });
  const card = (title) => page.getByRole('article', { name: title, exact: true });
  const notice = (text) => page.locator('.kit-notices').getByText(text, { exact: true });

  before(() => {
    books = mkdtempSync(join(tmpdir(), 'kestrovan-books-'));
    writeFileSync(
      file(PDF),
      buildPdf({ title: 'Deep Work: Rules for Focused Success', author: 'Ada Marsh', heading: 'Deep Work' }),
    );
    writeFileSync(
      file(PDF_BLANK_TITLE),
      buildPdf({ title: '   ', heading: 'Digital Minimalism', byline: 'Ada Marsh', color: '0.18 0.45 0.32' }),
    );
    writeFileSync(file(EPUB), buildEpub({ title: 'Inside the Fixture Book', author: 'Ann Example' }));
    writeFileSync(file('notes.txt'), 'plain text\n');
  });
  after(() => rmSync(books, { recursive: true, force: true }));

  async function openDocuments() {
    await open('/library');
    await page.getByRole('tab', { name: 'Documents' }).click();
  }

  async function cardAction(title, label, action) {
    await card(title).hover();
    await card(title).getByRole('button', { name: label }).click();
    await page.getByRole('menuitem', { name: action }).click();
  }

  /** The natural size of a card's cover once it has loaded, or null while it has none. */
  const coverSize = (title) =>
    card(title)
      .locator('.library-cover img')
      .evaluate(async (img) => {
        await img.decode().catch(() => undefined);
        return img.complete && img.naturalWidth > 0 ? [img.naturalWidth, img.naturalHeight] : null;
      });

  /** A card without a cover shows the placeholder icon and no image. */
  const noCover = async (title) => {
    const cover = card(title).locator('.library-cover');
    assert.equal(await cover.locator('img').count(), 0, `${title} has a cover image`);
    assert.equal(await cover.locator('svg').count(), 1, `${title} lacks the placeholder`);
  };

  const loadedScripts = () =>
    page.evaluate(() => performance.getEntriesByType('resource').map((entry) => new URL(entry.name).pathname));

  it('imports PDFs and an EPUB with the picker; the PDFs give their titles, authors, sizes and covers', async () => {
    const workers = [];
    const onWorker = (worker) => workers.push(new URL(worker.url()).pathname);
    page.on('worker', onWorker);
    try {
      await openDocuments();
      await page.getByText('Start with a book').waitFor();
      const firstPaint = await loadedScripts();
      assert.ok(!firstPaint.some((path) => /pdf/i.test(path)), firstPaint.join('\n'));
      await shot('library-empty');
      await withPicker([file(PDF), file(PDF_BLANK_TITLE), file(EPUB)], async () => {
        await page.getByRole('button', { name: 'Import', exact: true }).click();
        // The grid refreshes once after the whole pass, so the EPUB has had its turn once the PDFs show.
        for (const book of BOOKS) {
          await card(book.title).getByText(book.byline, { exact: true }).waitFor();
          if (!book.cover) {
            await noCover(book.title);
            continue;
          }
          await card(book.title).locator('.library-cover img').waitFor();
          assert.deepEqual(await coverSize(book.title), book.cover, book.title);
        }
        assert.equal(new URL(page.url()).hash, '#/library');
        await shot('library-imported');
        await page.getByRole('button', { name: 'Import', exact: true }).click();
        await notice('3 already in the library').waitFor();
      });
    } finally {
      page.off('worker', onWorker);
    }
    assert.ok(workers.some((path) => /pdf\.worker/.test(path)), workers.join(', '));

    const stored = (await call('list_documents')).body;
    const facts = stored.map((d) => ({ title: d.title, authors: d.authors, pageCount: d.pageCount }));
    assert.deepEqual(
      facts.sort((a, b) => a.title.localeCompare(b.title)),
      BOOKS.map((b) => ({ title: b.title, authors: b.authors, pageCount: b.pageCount })),
    );
    assert.equal(stored.find((d) => d.kind === 'epub')?.coverPath, null);
    for (const d of stored.filter((d) => d.kind === 'pdf')) {
      assert.match(d.coverPath ?? '', /\/covers\/[^/]+\.png$/, d.title);
      const cover = await page.evaluate(async (path) => {
        const response = await fetch('/asset' + path.split('/').map(encodeURIComponent).join('/'));
        return { status: response.status, bytes: (await response.arrayBuffer()).byteLength };
      }, d.coverPath);
      assert.equal(cover.status, 200, d.title);
      assert.ok(cover.bytes > 100, `${d.title}: ${cover.bytes} bytes`);
    }
  });

  it("a notebook's card stacks the covers of its documents", async () => {
    await openDocuments();
    const created = await call('create_notebook', { title: 'Focus' });
    assert.equal(created.status, 200);
    const documents = (await call('list_documents')).body;
    for (const d of documents) {
      const attached = await call('attach_document_to_notebook', { notebookId: created.body.id, documentId: d.id });
      assert.equal(attached.status, 200);
    }
    try {
      await open('/library');
      await page.getByRole('tab', { name: 'Notebooks' }).click();
      await card('Focus').getByText('3 sources · 0 cards').waitFor();
      // Only the two PDFs have covers.
      const thumbnails = card('Focus').locator('.library-stack img');
      await thumbnails.nth(1).waitFor();
      const sizes = await thumbnails.evaluateAll((imgs) =>
        Promise.all(imgs.map((img) => img.decode().then(() => img.naturalWidth, () => 0))),
      );
      assert.equal(sizes.length, 2);
      assert.ok(sizes.every((width) => width > 0), sizes.join(', '));
      await shot('library-notebook-covers');
    } finally {
      await call('delete_notebook', { id: created.body.id });
      await page.getByRole('tab', { name: 'Documents' }).click();
    }
  });

  it('edits a title and author through the dialog', async () => {
    await openDocuments();
    await cardAction('The Fixture Book', 'Document actions', 'Edit title and author');
    const dialog = page.getByRole('dialog', { name: 'Title and author' });
    await dialog.getByLabel('Title').fill('Fixture Book, Edited');
    await dialog.getByLabel('Author').fill('A. Writer');
    await shot('library-edit-dialog');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await dialog.waitFor({ state: 'detached' });
    await card('Fixture Book, Edited').getByText('A. Writer · EPUB', { exact: true }).waitFor();
    const listed = (await call('list_documents')).body.find((d) => d.title === 'Fixture Book, Edited');
    assert.equal(listed?.authors, 'A. Writer');
  });

  it('creates, renames and deletes a notebook, each behind its dialog', async () => {
    await openDocuments();
    await page.getByRole('button', { name: 'New notebook' }).first().click();
    const create = page.getByRole('dialog', { name: 'New notebook' });
    await create.getByPlaceholder('e.g. Cognitive Psychology').fill('  Cognitive Psychology ');
    await page.keyboard.press('Enter');
    await create.waitFor({ state: 'detached' });
    await page.getByRole('tab', { name: 'Notebooks' }).click();
    assert.equal(await stored('kestrovan:library-tab'), 'notebooks');
    await card('Cognitive Psychology').getByText('0 sources · 0 cards').waitFor();
    await shot('library-notebooks');

    await cardAction('Cognitive Psychology', 'Notebook actions', 'Rename');
    const field = page.getByRole('textbox', { name: 'Rename notebook' });
    await field.fill('Memory');
    await page.keyboard.press('Enter');
    await card('Memory').waitFor();

    await cardAction('Memory', 'Notebook actions', 'Delete notebook');
    const confirm = page.getByRole('dialog', { name: 'Delete “Memory”?' });
    await confirm.getByText('All 0 cards, their review history').waitFor();
    await confirm.getByRole('button', { name: 'Delete' }).click();
    // An open dialog hides the page from the accessibility tree: wait for it to go first.
    await confirm.waitFor({ state: 'detached' });
    await card('Memory').waitFor({ state: 'detached' });
    assert.ok(!(await call('list_notebooks')).body.some((n) => n.title === 'Memory'));
  });

  it('removes a document after its confirmation', async () => {
    await openDocuments();
    await cardAction('Fixture Book, Edited', 'Document actions', 'Remove from library');
    const confirm = page.getByRole('dialog', { name: 'Remove “Fixture Book, Edited”?' });
    await shot('library-remove-confirm');
    await confirm.getByRole('button', { name: 'Remove source' }).click();
    await confirm.waitFor({ state: 'detached' });
    await card('Fixture Book, Edited').waitFor({ state: 'detached' });
    assert.ok(!(await call('list_documents')).body.some((d) => d.kind === 'epub'));
  });

  it('a drop on the window shows its overlay, refuses text files and imports books', async () => {
    await openDocuments();
    await card('Digital Minimalism').waitFor();
    const send = (event, paths, position = { x: 300, y: 300 }) =>
      page.evaluate(([e, p, pos]) => window.__kestrovanEvents([{ event: e, payload: { paths: p, position: pos } }]), [
        event,
        paths,
        position,
      ]);
    await send('shell-drag-enter', [file(EPUB)]);
    await page.getByText('Drop to import').waitFor();
    await shot('library-drop-overlay');
    await send('shell-drag-leave', [], null);
    await page.getByText('Drop to import').waitFor({ state: 'detached' });

    await send('shell-drag-enter', [file('notes.txt')]);
    await send('shell-drag-drop', [file('notes.txt')]);
    await notice('Only PDF and EPUB files are supported').waitFor();
    assert.equal(await page.getByText('Drop to import').count(), 0);

    await send('shell-drag-drop', [file('notes.txt'), file(EPUB)]);
    // The cleaned title comes with the pass; the card then still has no cover.
    await card('The Fixture Book').getByText('EPUB', { exact: true }).waitFor();
    await noCover('The Fixture Book');
    assert.equal(new URL(page.url()).hash, '#/library');
  });
});

describe('page health', () => {
  it('ran with no script errors and no content-policy violations', async () => {
    assert.deepEqual(session.pageErrors, []);
    assert.deepEqual(session.consoleErrors, []);
  });
});
