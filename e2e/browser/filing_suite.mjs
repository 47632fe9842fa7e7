// Browser suite of chapter filing against the real core: a notebook whose excerpts come from a book
// with declared chapters is filed by chapter from the map pane, and one undo takes it all back.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { buildPdf } from './fixtures/books.mjs';
import { call, close, launch, noticeShown, open, shot } from './harness.mjs';

let page;
let books;
let notebook;
const docs = {};
const cards = {};

// Long enough that "title — heading" passes the store's 160 characters.
const longTitle =
  'A Very Long Academic Title: Attention, Memory and the Architecture of Study in Early Modern Libraries, ' +
  'with Notes on Reading Rooms, Lamps and Catalogues';
const button = (name) => page.getByRole('button', { name, exact: true });
const dialog = () => page.getByRole('dialog', { name: 'File cards by chapter' });

/** Every live card as the store holds it: parent, order and position, groups by title. */
async function storedTree() {
  const list = await call('list_cards', { notebookId: notebook });
  const name = (id) => {
    const card = list.find((c) => c.id === id);
    return card?.isGroup ? `[${card.displayTitle}]` : id;
  };
  return Object.fromEntries(
    list.map((c) => [name(c.id), { parent: c.parentCardId && name(c.parentCardId), order: c.sortOrder, x: c.posX, y: c.posY }]),
  );
}

async function openMap() {
  await open(`/notebook/${notebook}?view=map`);
  await page.locator('.react-flow__renderer').waitFor();
  // The outline shows the filed tree; its open flag is kept per notebook.
  if (await button('Show outline').isVisible()) await button('Show outline').click();
  await page.getByRole('tree').waitFor();
}

/** The filing item of the map's actions menu. */
async function fileByChapter() {
  await button('More canvas actions').click();
  await page.getByRole('menuitem', { name: 'File unfiled cards by chapter', exact: true }).click();
}

const undo = () => page.locator('button[aria-label^="Undo"]');
const redo = () => page.locator('button[aria-label^="Redo"]');

before(async () => {
  books = mkdtempSync(join(tmpdir(), 'kestrovan-filing-'));
  writeFileSync(join(books, 'study.pdf'), buildPdf({ title: 'Study', author: 'R. Reader', pages: 9 }));
  writeFileSync(join(books, 'Loose Leaves.pdf'), buildPdf({ title: 'Loose Leaves', author: 'L. Writer', color: '0.3 0.4 0.5' }));
  const session = await launch('/library');
  page = session.page;
  const imported = await call('import_documents', { paths: [join(books, 'study.pdf'), join(books, 'Loose Leaves.pdf')] });
  [docs.study, docs.loose] = imported.map((o) => o.document);
  await call('update_document_meta', { id: docs.study.id, title: longTitle });
  notebook = (await call('create_notebook', { title: 'Filing' })).id;
  for (const d of [docs.study, docs.loose]) await call('attach_document_to_notebook', { notebookId: notebook, documentId: d.id });
  // What the PDF reader sends from the book's outline when it opens the book.
  await call('set_document_chapters', {
    documentId: docs.study.id,
    chapters: [
      { title: 'Opening Remarks', unitStart: 2 },
      { title: 'Method and Material', unitStart: 4 },
      { title: 'Findings', unitStart: 7 },
    ],
    unitCount: 9,
  });
  const excerpt = async (key, documentId, page, text, color = 'yellow') => {
    const anchor = JSON.stringify({ kind: 'pdf', page, rects: [{ x: 0.1, y: 0.2, w: 0.5, h: 0.03 }], quote: { exact: text } });
    cards[key] = (await call('create_excerpt', { notebookId: notebook, documentId, anchor, excerptText: text, color })).id;
  };
  await excerpt('title', docs.study.id, 1, 'A title page quote before any chapter.');
  await excerpt('open1', docs.study.id, 2, 'Attention is the scarce resource.');
  await excerpt('open2', docs.study.id, 3, 'Reading rooms were built for silence.', 'blue');
  await excerpt('method1', docs.study.id, 5, 'Catalogues ordered the shelves.', 'green');
  await excerpt('method2', docs.study.id, 4, 'Marginal notes show how books were read.');
  await excerpt('found1', docs.study.id, 8, 'Quiet hours made deep study possible.', 'red');
  await excerpt('kept', docs.study.id, 2, 'Already filed under its chapter.');
  await excerpt('dupe', docs.study.id, 3, 'Filed twice by hand.');
  await excerpt('leaf', docs.loose.id, 1, 'A leaf from a book never opened.', 'purple');
  // An existing group for the first chapter, and a second one that duplicates it.
  const existing = await call('create_card_group', {
    notebookId: notebook,
    title: 'Opening remarks',
    x: 40,
    y: 600,
    members: [{ id: cards.kept, sortOrder: 1, x: 18, y: 48, attachToGroup: true }],
  });
  cards.existing = existing.id;
  await call('create_card_group', {
    notebookId: notebook,
    title: `${longTitle.slice(0, 20)} — OPENING  remarks`,
    x: 400,
    y: 600,
    members: [{ id: cards.dupe, sortOrder: 1, x: 18, y: 48, attachToGroup: true }],
  });
});

after(async () => {
  await close();
  rmSync(books, { recursive: true, force: true });
});

describe('chapter filing', () => {
  let before;
  let filed;

  it('shows the plan of a book with declared chapters', async () => {
    before = await storedTree();
    await openMap();
    await fileByChapter();
    await dialog().waitFor();
    await dialog()
      .getByText('5 unfiled cards: 1 existing groups reused, 2 new groups created, 1 duplicate groups merged.', { exact: true })
      .waitFor();
    const rows = await dialog().getByRole('list', { name: 'Chapters' }).getByRole('listitem').allTextContents();
    assert.deepEqual(rows, ['Opening Remarks2 / existing', 'Method and Material2 / new', 'Findings1 / new']);
    for (const line of [
      '1 duplicate chapter groups will be merged into their fullest existing group.',
      '2 stay where they are — no chapter could be told for them.',
      'Loose Leaves — not read yet, so its chapters are unknown. Open it once and try again.',
    ]) {
      await dialog().getByText(line, { exact: true }).waitFor();
    }
    await shot('filing-dialog');
    await page.setViewportSize({ width: 900, height: 600 });
    await shot('filing-dialog-900x600');
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  it('files the cards into chapter groups, shortening a long group title', async () => {
    await dialog().getByRole('button', { name: 'File 5 cards' }).click();
    await noticeShown('Filed 5 cards; reused 1 groups; created 2; merged 1 duplicates');
    await dialog().waitFor({ state: 'hidden' });
    filed = await storedTree();

    const groups = Object.keys(filed).filter((k) => k.startsWith('['));
    assert.equal(groups.length, 3, JSON.stringify(groups));
    const method = groups.find((g) => g.endsWith(' — Method and Material]'));
    const findings = groups.find((g) => g.endsWith(' — Findings]'));
    assert.ok(method && findings, JSON.stringify(groups));
    assert.ok(method.includes('…'), 'the book part was shortened');
    assert.ok(Array.from(method).length - 2 <= 160, method);
    assert.equal(filed[cards.method2].parent, method, 'ordered by page: page 4 first');
    assert.deepEqual([filed[cards.method2].order, filed[cards.method1].order], [1, 2]);
    assert.equal(filed[cards.found1].parent, findings);
    for (const key of ['kept', 'open1', 'open2', 'dupe']) assert.equal(filed[cards[key]].parent, '[Opening remarks]', key);
    // New members go below the group's own member, continuing its sort orders.
    assert.ok(filed[cards.dupe].y > filed[cards.kept].y && filed[cards.open1].y > filed[cards.dupe].y);
    assert.deepEqual([filed[cards.dupe].order, filed[cards.open1].order, filed[cards.open2].order], [2, 3, 4]);
    for (const key of ['title', 'leaf']) assert.deepEqual(filed[cards[key]], before[cards[key]], key);

    const tree = page.getByRole('tree');
    await tree.getByRole('treeitem', { name: /Method and Material/ }).waitFor();
    await tree.getByRole('treeitem', { name: /Findings/ }).waitFor();
    await shot('filing-filed');
  });

  it('takes the whole filing back with one undo and repeats it with redo', async () => {
    assert.equal(await undo().getAttribute('aria-label'), 'Undo File 5 cards by chapter');
    await undo().click();
    await page.locator('button[aria-label="Redo File 5 cards by chapter"]:not([disabled])').waitFor();
    assert.equal(await undo().isDisabled(), true);
    assert.deepEqual(await storedTree(), before);
    const tree = page.getByRole('tree');
    await tree.getByRole('treeitem', { name: /Method and Material/ }).waitFor({ state: 'detached' });
    await shot('filing-undone');

    await redo().click();
    await page.locator('button[aria-label="Undo File 5 cards by chapter"]:not([disabled])').waitFor();
    assert.deepEqual(await storedTree(), filed);
    await page.reload();
    await page.getByRole('tree').getByRole('treeitem', { name: /Findings/ }).waitFor();
    assert.deepEqual(await storedTree(), filed);
    await shot('filing-after-reload');
    await page.setViewportSize({ width: 900, height: 600 });
    await shot('filing-after-reload-900x600');
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  it('has nothing more to file afterwards', async () => {
    await openMap();
    await fileByChapter();
    await dialog().getByText('Nothing here can be filed by chapter.', { exact: true }).waitFor();
    await dialog().getByRole('button', { name: 'Close' }).last().click();
    await dialog().waitFor({ state: 'hidden' });
  });
});
