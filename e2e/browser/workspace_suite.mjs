// Browser suite of the notebook workspace: the page, its panes and the card components it mounts,
// against the real core. Started by run.sh on a data directory of its own.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { buildEpub, buildPdf } from './fixtures/books.mjs';
import { close, launch, open, shot, call } from './harness.mjs';

let page;
let books;
let notebook;
let other;
const docs = {};

const file = (name) => join(books, name);
const notice = (text) => page.locator('.kit-notices').getByText(text, { exact: true });
const heading = (name) => page.getByRole('heading', { level: 1, name });
const stored = (key) => page.evaluate((k) => localStorage.getItem(k), key);
const layoutOf = async (id) => JSON.parse((await stored(`kestrovan:workspace-layout:${id}`)) ?? 'null');
const button = (name) => page.getByRole('button', { name, exact: true });
const sourcesTrigger = () => button('Notebook sources');
const readerKind = () => page.locator('.reader-pane').getAttribute('data-reader-kind');
const width = (selector) => page.locator(selector).evaluate((el) => el.getBoundingClientRect().width);
const cardsOf = (id) => call('list_cards', { notebookId: id });
const outlineRow = (title) => page.getByRole('treeitem', { name: title });
const cardNode = (text) => page.locator('.react-flow__node').filter({ hasText: text }).first();

/** Opens the card editor from the card's menu on the map. */
async function editCard(text) {
  await cardNode(text).click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Edit card, tags…' }).click();
}

/** Opens the map's outline unless it is open already (the choice is kept per notebook). */
async function showOutline() {
  await page.locator('.react-flow__node').first().waitFor();
  const show = button('Show outline');
  if (await show.isVisible()) await show.click();
}

async function openWorkspace(id, search = '') {
  await open(`/notebook/${id}${search}`);
  await page.locator('.workspace-header').waitFor();
}

/** Answers the native file dialogs, which the loopback server does not have, for one body. */
async function withDialog(kind, answer, body) {
  const pattern = `**/shell/dialog/${kind}`;
  await page.route(pattern, (route) =>
    route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(answer) }),
  );
  try {
    await body();
  } finally {
    await page.unroute(pattern);
  }
}

before(async () => {
  books = mkdtempSync(join(tmpdir(), 'kestrovan-workspace-'));
  writeFileSync(file('Attention Span.pdf'), buildPdf({ title: 'Attention Span', author: 'Ada Marsh' }));
  writeFileSync(file('The Orchard Letters.epub'), buildEpub({ title: 'The Orchard Letters', author: 'Ann Example' }));
  writeFileSync(file('Spare Notes.pdf'), buildPdf({ title: 'Spare Notes', author: 'B. Writer', color: '0.45 0.2 0.2' }));
  const session = await launch('/library');
  page = session.page;
  const imported = await call('import_documents', { paths: [file('Attention Span.pdf'), file('The Orchard Letters.epub'), file('Spare Notes.pdf')] });
  [docs.pdf, docs.epub, docs.spare] = imported.map((o) => o.document);
  notebook = (await call('create_notebook', { title: 'Study: a/b' })).id;
  other = (await call('create_notebook', { title: 'Second' })).id;
  for (const d of [docs.pdf, docs.epub]) await call('attach_document_to_notebook', { notebookId: notebook, documentId: d.id });
  const excerpt = (documentId, anchor, excerptText, color) =>
    call('create_excerpt', { notebookId: notebook, documentId, anchor: JSON.stringify(anchor), excerptText, color });
  const a = await excerpt(docs.pdf.id, { kind: 'pdf', page: 1, rects: [] }, 'Attention is the scarce resource.', 'yellow');
  await excerpt(docs.pdf.id, { kind: 'pdf', page: 1, rects: [] }, 'Depth needs long quiet hours.', 'blue');
  await excerpt(docs.epub.id, { kind: 'epub', cfi: 'epubcfi(/6/2!/4/2)', quote: { exact: 'x' } }, 'Letters from the orchard.', 'green');
  await call('tag_card', { cardId: a.id, name: 'focus' });
  await call('create_excerpt', { notebookId: other, color: 'purple', noteMd: 'A loose note' });
});

after(async () => {
  await close();
  rmSync(books, { recursive: true, force: true });
});

describe('workspace', () => {
  it('opens a notebook with a PDF and an EPUB and switches documents and views', async () => {
    await openWorkspace(notebook);
    await heading('Study: a/b').waitFor();
    await page.getByText('3 cards', { exact: true }).waitFor();
    assert.equal(await readerKind(), 'pdf');
    assert.match(await sourcesTrigger().textContent(), /Attention Span\s*2/);
    await shot('workspace-split');

    await sourcesTrigger().click();
    const popover = page.getByRole('dialog', { name: 'Notebook sources' });
    await popover.getByText('1 excerpt', { exact: false }).waitFor();
    await shot('workspace-sources');
    await popover.getByRole('button', { name: /^The Orchard Letters/ }).click();
    await popover.waitFor({ state: 'hidden' });
    assert.equal(await readerKind(), 'epub');
    assert.equal((await layoutOf(notebook)).activeDocumentId, docs.epub.id);

    await button('Reader only (Ctrl+1)').click();
    assert.equal(await page.locator('.workspace-study').count(), 0);
    assert.match(new URL(page.url()).hash, /view=reader/);
    await page.keyboard.press('Control+2');
    await page.locator('.workspace-study').waitFor();
    assert.equal(await page.locator('.reader-pane').count(), 0);
    await page.keyboard.press('Control+Backslash');
    await page.locator('.reader-pane').waitFor();
    assert.equal((await layoutOf(notebook)).paneView, 'split');

    await page.keyboard.press('Control+J');
    await page.getByRole('tab', { name: 'Ask', selected: true }).waitFor();
    assert.equal(await button('Ask your sources (Ctrl+J)').getAttribute('aria-pressed'), 'true');
    await page.keyboard.press('Control+J');
    await page.getByRole('tab', { name: 'Map', selected: true }).waitFor();
    await page.getByRole('tab', { name: 'Excerpts' }).click();
    assert.equal((await layoutOf(notebook)).studyPaneTab, 'excerpts');
    await page.locator('.excerpt').first().waitFor();
    await shot('workspace-excerpts');
  });

  it('keeps the dragged split after a reload and per notebook; a double-click splits evenly', async () => {
    await openWorkspace(notebook);
    const divider = page.locator('.workspace-divider');
    const box = await divider.boundingBox();
    const total = await width('.workspace-panes');
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x - 200, box.y + box.height / 2, { steps: 8 });
    await page.mouse.up();
    const split = (await layoutOf(notebook)).split;
    assert.ok(split.reader < 55 && split.reader >= 30, JSON.stringify(split));
    assert.ok(Math.abs(split.reader + split.map - 100) < 0.01);
    const readerWidth = await width('.workspace-reader');

    await page.reload();
    await page.locator('.workspace-divider').waitFor();
    assert.ok(Math.abs((await width('.workspace-reader')) - readerWidth) < 2, 'restored after reload');
    assert.ok(Math.abs(readerWidth / total - split.reader / 100) < 0.02);

    // The other notebook has no document: the map alone, whatever it stored.
    await openWorkspace(other);
    await heading('Second').waitFor();
    assert.equal(await page.locator('.workspace-divider').count(), 0);
    assert.equal(await button('Reader only (Ctrl+1)').isDisabled(), true);
    await page.keyboard.press('Control+1');
    assert.equal(await page.locator('.reader-pane').count(), 0);
    assert.equal(await layoutOf(other), null);

    await openWorkspace(notebook);
    await page.locator('.workspace-divider').dblclick();
    assert.deepEqual((await layoutOf(notebook)).split, { reader: 50, map: 50 });
    await page.reload();
    await page.locator('.workspace-divider').waitFor();
    const even = (await width('.workspace-reader')) / (await width('.workspace-panes'));
    assert.ok(Math.abs(even - 0.5) < 0.02, String(even));
  });

  it('the outline, the card editor and the excerpt list read and change real cards', async () => {
    await openWorkspace(notebook);
    await page.getByRole('tab', { name: 'Map' }).click();
    await showOutline();
    await outlineRow('Attention is the scarce resource.').click();
    await editCard('Attention is the scarce resource.');
    const editor = page.getByRole('dialog', { name: 'Edit card' });
    await editor.getByLabel('Card title').fill('Scarce attention');
    await editor.getByLabel('Note').fill('Guard the **morning**.');
    await editor.getByLabel('Add tag').fill('Deep');
    await editor.getByLabel('Add tag').press('Enter');
    await editor.getByText('#deep').waitFor();
    await editor.getByRole('button', { name: 'Included in review' }).click();
    await editor.getByRole('button', { name: 'Add to review' }).waitFor();
    await editor.getByRole('button', { name: 'coral marker' }).click();
    await shot('workspace-card-editor');
    await page.keyboard.press('Escape');
    await editor.waitFor({ state: 'hidden' });

    const cards = await cardsOf(notebook);
    const edited = cards.find((c) => c.excerptText === 'Attention is the scarce resource.');
    assert.equal(edited.displayTitle, 'Scarce attention');
    assert.equal(edited.noteMd, 'Guard the **morning**.');
    assert.equal(edited.color, 'coral');
    const tags = (await call('list_notebook_tags', { notebookId: notebook })).filter((t) => t.cardId === edited.id);
    assert.deepEqual(tags.map((t) => t.name).sort(), ['deep', 'focus']);
    assert.equal((await call('get_review_state', { cardId: edited.id })).suspended, true);

    await page.reload();
    await outlineRow('Scarce attention').waitFor();
    await page.getByRole('tab', { name: 'Excerpts' }).click();
    const entry = page.locator(`.excerpt[data-card-id="${edited.id}"]`);
    await entry.getByText('Scarce attention').waitFor();
    assert.match(await entry.textContent(), /Guard the morning\./);
    assert.match(await entry.textContent(), /deep/);
    assert.match(await entry.textContent(), /focus/);
    await shot('workspace-excerpts-edited');
  });

  it('filters by tag and drops the filter when its tag is gone', async () => {
    await openWorkspace(notebook);
    await page.getByRole('tab', { name: 'Excerpts' }).click();
    await page.locator('.excerpt').nth(2).waitFor();
    await button('Show cards with tag').click();
    await page.getByRole('menuitem', { name: '#deep' }).click();
    assert.equal(await button('Show cards with tag').textContent(), '#deep');
    await page.waitForFunction(() => document.querySelectorAll('.excerpt').length === 1);
    await shot('workspace-tag-filter');

    // Removing the last use of the tag lets the filter lapse instead of hiding every card.
    await page.getByRole('tab', { name: 'Map' }).click();
    await outlineRow('Scarce attention').click();
    await editCard('Scarce attention');
    const editor = page.getByRole('dialog', { name: 'Edit card' });
    await editor.getByRole('button', { name: 'Remove tag deep' }).click();
    await editor.getByText('#deep').waitFor({ state: 'detached' });
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.querySelector('[aria-label="Show cards with tag"]')?.textContent === 'All tags');
    await page.getByRole('tab', { name: 'Excerpts' }).click();
    await page.waitForFunction(() => document.querySelectorAll('.excerpt').length === 3);
  });

  it('deletes a card and brings it back with Undo', async () => {
    await openWorkspace(notebook);
    await page.getByRole('tab', { name: 'Map' }).click();
    await outlineRow('Depth needs long quiet hours.').click();
    await editCard('Depth needs long quiet hours.');
    await page.getByRole('dialog', { name: 'Edit card' }).getByRole('button', { name: 'Delete excerpt' }).click();
    await outlineRow('Depth needs long quiet hours.').waitFor({ state: 'detached' });
    assert.equal((await cardsOf(notebook)).length, 2);
    await shot('workspace-card-deleted');
    // Deleting from the map is one entry of the map's history.
    await button('Undo Delete card').click();
    await outlineRow('Depth needs long quiet hours.').waitFor();
    assert.equal((await cardsOf(notebook)).length, 3);
    await page.getByText('3 cards', { exact: true }).waitFor();
  });

  it('attaches, detaches and imports from the sources popover', async () => {
    await openWorkspace(notebook);
    const popover = page.getByRole('dialog', { name: 'Notebook sources' });
    await sourcesTrigger().click();
    await popover.getByRole('button', { name: 'Remove The Orchard Letters from this notebook' }).click();
    await notice('“The Orchard Letters” removed from this notebook').waitFor();
    await page.locator('.kit-notices').getByText('1 excerpt stayed — add the source back to jump to them again').waitFor();
    assert.deepEqual((await call('list_notebook_documents', { notebookId: notebook })).map((d) => d.id), [docs.pdf.id]);
    await page.keyboard.press('Escape');

    await sourcesTrigger().click();
    await popover.getByRole('button', { name: /^Spare Notes/ }).click();
    await popover.waitFor({ state: 'hidden' });
    await page.waitForFunction(() => document.querySelector('[aria-label="Notebook sources"]')?.textContent?.includes('Spare Notes'));
    assert.equal((await layoutOf(notebook)).activeDocumentId, docs.spare.id);

    // A file already in the library is attached too.
    await withDialog('open', [file('The Orchard Letters.epub')], async () => {
      await sourcesTrigger().click();
      await popover.getByRole('button', { name: 'Import file…' }).click();
      await notice('1 already in the library').waitFor();
      await page.waitForFunction(() => document.querySelector('.reader-pane')?.getAttribute('data-reader-kind') === 'epub');
    });
    const attached = (await call('list_notebook_documents', { notebookId: notebook })).map((d) => d.id).sort();
    assert.deepEqual(attached, [docs.pdf.id, docs.epub.id, docs.spare.id].sort());
    await sourcesTrigger().click();
    await popover.getByText('Every document in your library is already here.').waitFor();
    await shot('workspace-sources-all');
    await page.keyboard.press('Escape');
  });

  it('exports the notebook as Markdown under a safe file name', async () => {
    await openWorkspace(notebook);
    const dest = file('export.md');
    let proposed;
    await page.route('**/shell/dialog/save', async (route) => {
      proposed = JSON.parse(route.request().postData() ?? '{}').defaultPath;
      await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(dest) });
    });
    try {
      await button('Export notebook as Markdown').click();
      await notice('Notebook exported').waitFor();
    } finally {
      await page.unroute('**/shell/dialog/save');
    }
    assert.equal(proposed, 'Study: ab.md');
    assert.ok(existsSync(dest));
    assert.match(readFileSync(dest, 'utf8'), /Scarce attention/);
  });

  it('looks right at 1280 x 800 and at 900 x 600', async () => {
    for (const [w, h] of [
      [1280, 800],
      [900, 600],
    ]) {
      await page.setViewportSize({ width: w, height: h });
      await openWorkspace(notebook);
      await page.locator('.reader-pane').waitFor();
      await page.getByRole('tab', { name: 'Map' }).click();
      await outlineRow('Scarce attention').waitFor();
      const header = await page.locator('.workspace-header').evaluate((el) => el.scrollWidth <= el.clientWidth + 1);
      assert.ok(header, `header fits at ${w}`);
      assert.ok((await width('.workspace-study')) >= 279, 'study pane keeps its minimum');
      await shot(`workspace-${w}x${h}`);
      await openWorkspace(other);
      await page.locator('.react-flow__node').first().waitFor();
      await shot(`workspace-map-only-${w}x${h}`);
    }
    await page.setViewportSize({ width: 1280, height: 800 });
  });
});
