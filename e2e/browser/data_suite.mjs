// Browser suite of the data actions: backup export and restore staging in Settings, the notebook
// Markdown export in the workspace header, and the Library's reset-progress and sort menu.
// Started by run.sh on its own fresh data directory, with KESTROVAN_URL, KESTROVAN_TOKEN and
// KESTROVAN_ARTIFACTS.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { inflateRawSync } from 'node:zlib';
import { buildEpub, buildPdf } from './fixtures/books.mjs';
import { callRaw, close, launch, noticeShown, open, shot } from './harness.mjs';

const NOTEBOOK = 'Cognitive Psychology';
const EPUB_TITLE = 'The Fixture Book';
// PDF titles in import order; each book's own title is its file name, so no metadata pass renames it.
const PDF_TITLES = ['Moonwalking', 'Deep Work', 'Atomic Habits', 'Thinking Slow', 'Bird by Bird', 'Range'];

let page;
let session;
let work;
const setup = {};

/** Calls a command from the page and returns its value; a failure throws with the core text. */
async function call(command, args = {}) {
  const answer = await callRaw(command, args);
  if (answer.status !== 200) throw new Error(`${command}: ${answer.status} ${JSON.stringify(answer.body)}`);
  return answer.body;
}

const heading = (name) => page.getByRole('heading', { level: 1, name, exact: true });
const card = (title) => page.getByRole('article', { name: title, exact: true });

/**
 * Answers the native dialog `kind` (open or save) with `answer` while `body` runs, and returns
 * the options the page sent; `body` gets that list as it fills.
 */
async function withDialog(kind, answer, body) {
  const asked = [];
  await page.route(`**/shell/dialog/${kind}`, (route) => {
    asked.push(route.request().postDataJSON());
    return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(answer) });
  });
  try {
    await body(asked);
  } finally {
    await page.unroute(`**/shell/dialog/${kind}`);
  }
  return asked;
}

async function until(predicate, what, timeoutMs = 10_000) {
  const deadline = Date.now() + timeoutMs;
  while (!predicate()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((done) => setTimeout(done, 20));
  }
}

/** The entries of a zip archive in directory order, each with its unpacked bytes. */
function readZip(bytes) {
  let end = bytes.length - 22;
  while (end >= 0 && bytes.readUInt32LE(end) !== 0x06054b50) end -= 1;
  assert.ok(end >= 0, 'no end of central directory: not a zip archive');
  const count = bytes.readUInt16LE(end + 10);
  let at = bytes.readUInt32LE(end + 16);
  const entries = [];
  for (let i = 0; i < count; i += 1) {
    assert.equal(bytes.readUInt32LE(at), 0x02014b50, 'central directory entry');
    const method = bytes.readUInt16LE(at + 10);
    const packed = bytes.readUInt32LE(at + 20);
    const nameLength = bytes.readUInt16LE(at + 28);
    const extraLength = bytes.readUInt16LE(at + 30);
    const commentLength = bytes.readUInt16LE(at + 32);
    const local = bytes.readUInt32LE(at + 42);
    const name = bytes.subarray(at + 46, at + 46 + nameLength).toString('utf8');
    const dataAt = local + 30 + bytes.readUInt16LE(local + 26) + bytes.readUInt16LE(local + 28);
    const raw = bytes.subarray(dataAt, dataAt + packed);
    entries.push({ name, method, data: method === 8 ? inflateRawSync(raw) : Buffer.from(raw) });
    at += 46 + nameLength + extraLength + commentLength;
  }
  return entries;
}

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'kestrovan-data-'));
  session = await launch('/library', { shotPrefix: 'data-' });
  page = session.page;

  // A library of seven books and a notebook with a titled card and an excerpt under it.
  const books = join(work, 'books');
  mkdirSync(books);
  const paths = PDF_TITLES.map((title) => {
    const path = join(books, `${title}.pdf`);
    writeFileSync(path, buildPdf({ title, author: 'A. Author' }));
    return path;
  });
  const epubPath = join(books, `${EPUB_TITLE}.epub`);
  writeFileSync(epubPath, buildEpub({ title: EPUB_TITLE, author: 'Ann Example' }));
  for (const path of [...paths, epubPath]) await call('import_documents', { paths: [path] });
  const documents = await call('list_documents');
  setup.byTitle = Object.fromEntries(documents.map((d) => [d.title, d]));
  assert.deepEqual(Object.keys(setup.byTitle).sort(), [...PDF_TITLES, EPUB_TITLE].sort());

  const notebook = await call('create_notebook', { title: NOTEBOOK });
  setup.notebook = notebook;
  const epub = setup.byTitle[EPUB_TITLE];
  await call('attach_document_to_notebook', { notebookId: notebook.id, documentId: epub.id });
  const parent = await call('create_excerpt', {
    notebookId: notebook.id,
    documentId: epub.id,
    displayTitle: 'Working memory',
    excerptText: 'Holds a few items\nat once.',
    noteMd: 'Compare with **chunking**',
    color: 'yellow',
  });
  const child = await call('create_excerpt', {
    notebookId: notebook.id,
    documentId: epub.id,
    excerptText: 'Seven, plus or minus two.',
    color: 'blue',
  });
  await call('reparent_card', { id: child.id, parentCardId: parent.id, sortOrder: 0 });
});

after(async () => {
  await close();
  if (work) rmSync(work, { recursive: true, force: true });
});

describe('settings: data', () => {
  const exportButton = () => page.getByRole('button', { name: 'Export backup…' });
  const restoreButton = () => page.getByRole('button', { name: 'Restore backup…' });
  const archive = () => join(work, 'backup.zip');

  it('the rail leads to the Data section with its texts and the data folder', async () => {
    await open('/library');
    await page.getByRole('link', { name: 'Settings', exact: true }).click();
    await heading('Settings').waitFor();
    const section = page.getByRole('region', { name: 'Data' });
    await section.getByText('Everything is stored locally. A backup is one zip: database plus files.', { exact: true }).waitFor();
    const { dataDir } = await call('get_data_paths');
    await section.getByText(dataDir, { exact: true }).waitFor();
    assert.equal(await section.getByRole('button').count(), 2);
    await shot('settings');
  });

  it('exports a backup: both buttons wait for the command, and the zip holds the database and the books', async () => {
    await open('/settings');
    let release;
    const held = new Promise((done) => (release = done));
    await page.route('**/ipc/export_backup', async (route) => {
      await held;
      await route.continue();
    });
    try {
      const asked = await withDialog('save', archive(), async () => {
        await exportButton().click();
        await page.getByRole('button', { name: 'Exporting…' }).waitFor();
        assert.equal(await page.getByRole('button', { name: 'Exporting…' }).isDisabled(), true);
        assert.equal(await restoreButton().isDisabled(), true);
        await shot('backup-running');
        release();
        await noticeShown('Backup exported');
      });
      const today = new Date().toISOString().slice(0, 10);
      assert.deepEqual(asked, [{ defaultPath: `kestrovan-backup-${today}.zip`, filters: [{ name: 'Backup', extensions: ['zip'] }] }]);
    } finally {
      await page.unroute('**/ipc/export_backup');
    }
    assert.equal(await exportButton().isEnabled(), true);
    await shot('backup-exported');

    const entries = readZip(readFileSync(archive()));
    assert.equal(entries[0]?.name, 'kestrovan.db');
    const db = entries[0].data;
    assert.equal(db.subarray(0, 16).toString('latin1'), 'SQLite format 3\0');
    // The log was checkpointed: the file alone holds the notebook made a moment ago.
    assert.ok(db.includes(Buffer.from(NOTEBOOK)), 'the notebook is not in the exported database');
    const names = entries.map((e) => e.name);
    for (const d of Object.values(setup.byTitle)) {
      assert.ok(names.includes(`documents/${basename(d.filePath)}`), `${d.title} missing from ${names.join(', ')}`);
    }
  });

  it('a failed export names the core error and offers Retry', async () => {
    await open('/settings');
    await withDialog('save', join(work, 'no-such-folder', 'b.zip'), async () => {
      await exportButton().click();
      const failure = page.locator('.kit-notices').getByText(/^Backup failed: ./);
      await failure.waitFor();
      await page.locator('.kit-notices').getByRole('button', { name: 'Retry' }).waitFor();
      await shot('backup-failed');
    });
    assert.equal(existsSync(join(work, 'no-such-folder')), false);
  });

  it('a file that is not a backup is refused, and the archive is then staged for the next start', async () => {
    const { dataDir } = await call('get_data_paths');
    const staged = join(dataDir, '.restore-pending', 'kestrovan.db');
    const notZip = join(work, 'notes.zip');
    writeFileSync(notZip, 'plain text, not an archive\n');

    await open('/settings');
    await withDialog('open', [notZip], async () => {
      await restoreButton().click();
      await page.locator('.kit-notices').getByText(/^Restore failed: invalid input: backup archive error: ./).waitFor();
      await page.locator('.kit-notices').getByRole('button', { name: 'Retry' }).waitFor();
    });
    assert.equal(existsSync(staged), false);

    await open('/settings');
    const asked = await withDialog('open', [archive()], async () => {
      await restoreButton().click();
      await noticeShown('Backup staged — restart the app to apply it');
    });
    assert.deepEqual(asked, [{ filters: [{ name: 'Backup', extensions: ['zip'] }] }]);
    await shot('restore-staged');
    const [database] = readZip(readFileSync(archive()));
    assert.ok(readFileSync(staged).equals(database.data), 'the staged database differs from the archive');
    // The running library is untouched until the next start.
    assert.ok((await call('list_notebooks')).some((n) => n.id === setup.notebook.id));
  });

  it('a cancelled restore dialog changes nothing and says nothing', async () => {
    await open('/settings');
    const asked = await withDialog('open', null, async (seen) => {
      await restoreButton().click();
      await until(() => seen.length > 0, 'the open dialog request');
      // The backup buttons come back once the dialog is answered (other sections keep buttons of their
      // own disabled, such as a reset that has nothing to reset).
      await page.waitForFunction(() =>
        [...document.querySelectorAll('button')].every((b) => !/backup/i.test(b.textContent ?? '') || !b.disabled),
      );
    });
    assert.equal(asked.length, 1);
    assert.equal(await page.locator('.kit-notices li').count(), 0);
  });
});

describe('workspace: Markdown export', () => {
  it('the header shows the notebook and its button writes the card tree', async () => {
    await open('/library');
    await page.getByRole('tab', { name: 'Notebooks' }).click();
    await card(NOTEBOOK).getByRole('link').click();
    await heading(NOTEBOOK).waitFor();
    const button = page.locator('header').getByRole('button', { name: 'Export notebook as Markdown' });
    await button.hover();
    assert.equal(await page.getByRole('tooltip').textContent(), 'Export notebook as Markdown');
    await shot('workspace-header');

    const dest = join(work, 'export.md');
    writeFileSync(dest, 'an older file that is longer than the export, to be replaced entirely '.repeat(20));
    const asked = await withDialog('save', dest, async () => {
      await button.click();
      await noticeShown('Notebook exported');
    });
    assert.deepEqual(asked, [{ defaultPath: `${NOTEBOOK}.md`, filters: [{ name: 'Markdown', extensions: ['md'] }] }]);
    await shot('workspace-exported');
    assert.equal(
      readFileSync(dest, 'utf8'),
      [
        `# ${NOTEBOOK}`,
        '',
        '- Working memory',
        '  - _Source:_ Holds a few items at once.',
        '  - *Compare with **chunking***',
        '  - Seven, plus or minus two.',
      ].join('\n'),
    );
  });

  it('an export the core refuses shows its error and no Retry', async () => {
    await open(`/notebook/${setup.notebook.id}`);
    await heading(NOTEBOOK).waitFor();
    await withDialog('save', join(work, 'no-such-folder', 'x.md'), async () => {
      await page.getByRole('button', { name: 'Export notebook as Markdown' }).click();
      await page.locator('.kit-notices').getByText(/^Export failed: ./).waitFor();
    });
    assert.equal(await page.locator('.kit-notices').getByRole('button', { name: 'Retry' }).count(), 0);
  });
});

describe('library: sort menu and reading progress', () => {
  const titles = () => page.getByRole('list', { name: 'Documents' }).getByRole('heading').allTextContents();
  const sortButton = (label) => page.locator('.library-toolbar').getByRole('button', { name: label, exact: true });

  async function chooseSort(from, to) {
    await sortButton(from).click();
    await page.getByRole('menuitemradio', { name: to }).click();
    await sortButton(to).waitFor();
  }

  it('sorts the documents by the chosen order and keeps the choice across a reload', async () => {
    // Two books carry a reading position: the EPUB at 40 %, "Range" at page 9 of 10.
    const { notebook, byTitle } = setup;
    const range = byTitle.Range;
    await call('attach_document_to_notebook', { notebookId: notebook.id, documentId: range.id });
    await call('update_document_meta', { id: range.id, pageCount: 10 });
    await call('update_reading_position', { id: range.id, anchor: JSON.stringify({ page: 9 }), notebookId: notebook.id });
    await call('update_reading_position', {
      id: byTitle[EPUB_TITLE].id,
      anchor: JSON.stringify({ kind: 'epub', fraction: 0.4 }),
      notebookId: notebook.id,
    });

    await open('/library');
    await page.getByRole('tab', { name: 'Documents' }).click();
    await sortButton('Recently read').waitFor();
    await sortButton('Recently read').click();
    const offered = await page.getByRole('menuitemradio').allTextContents();
    assert.deepEqual(offered, ['Recently read', 'Recently added', 'Title', 'Least finished']);
    await shot('library-sort-menu');
    await page.getByRole('menuitemradio', { name: 'Title' }).click();
    await sortButton('Title').waitFor();
    const all = [...PDF_TITLES, EPUB_TITLE];
    assert.deepEqual(await titles(), [...all].sort((a, b) => a.localeCompare(b)));

    await page.reload();
    await sortButton('Title').waitFor();
    assert.deepEqual(await titles(), [...all].sort((a, b) => a.localeCompare(b)));

    await chooseSort('Title', 'Least finished');
    const shown = await titles();
    assert.deepEqual(shown.slice(0, 2), [EPUB_TITLE, 'Range']);
    assert.deepEqual([...shown.slice(2)].sort(), PDF_TITLES.filter((t) => t !== 'Range').sort());
    await shot('library-least-finished');

    await chooseSort('Least finished', 'Recently added');
    assert.deepEqual(await titles(), [...all].reverse());
  });

  it('resets a book’s reading progress after its confirmation', async () => {
    await open('/library');
    await page.getByRole('tab', { name: 'Documents' }).click();
    const book = card(EPUB_TITLE);
    assert.equal(await book.getByRole('progressbar', { name: 'Reading progress' }).getAttribute('aria-valuenow'), '40');
    await book.hover();
    await book.getByRole('button', { name: 'Document actions' }).click();
    await page.getByRole('menuitem', { name: 'Reset reading progress' }).click();
    const confirm = page.getByRole('dialog', { name: `Start “${EPUB_TITLE}” over?` });
    await confirm.waitFor();
    await shot('library-reset-confirm');
    await confirm.getByRole('button', { name: 'Reset progress' }).click();
    await confirm.waitFor({ state: 'detached' });
    await noticeShown(`“${EPUB_TITLE}” starts from the beginning again`);
    await book.getByRole('progressbar').waitFor({ state: 'detached' });
    const listed = (await call('list_documents')).find((d) => d.title === EPUB_TITLE);
    assert.equal(listed.readingPosition, null);
    // The other book keeps its place.
    assert.notEqual((await call('list_documents')).find((d) => d.title === 'Range').readingPosition, null);
    await book.hover();
    await book.getByRole('button', { name: 'Document actions' }).click();
    assert.equal(await page.getByRole('menuitem', { name: 'Reset reading progress' }).count(), 0);
    await page.keyboard.press('Escape');
  });
});

describe('page health', () => {
  it('ran with no script errors and no content-policy violations', () => {
    assert.deepEqual(session.pageErrors, []);
    assert.deepEqual(session.consoleErrors, []);
  });
});
