// Browser suite of the notebook workspace: the page, its panes and the card components it mounts,
// against the real core. Started by run.sh on a data directory of its own.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { onScreen } from './bookFrames.mjs';
import { buildEpub, buildPdf } from './fixtures/books.mjs';
import { call, callRaw, close, launch, open, settledCentre, shot } from './harness.mjs';
import { until } from './waits.mjs';

const SOURCE2E = '/usr/share/doc/texlive-doc/latex/base/source2e.pdf';
const GUIDE = '/usr/share/doc/ubuntu-packaging-guide-epub/ubuntu-packaging-guide.epub';
const realBooks = existsSync(SOURCE2E) && existsSync(GUIDE);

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

  it('the map keeps its history and camera across tab and view switches; a narrower pane still shows its cards', async () => {
    await openWorkspace(notebook, '?view=map');
    await page.getByRole('tab', { name: 'Map' }).click();
    const moved = 'Depth needs long quiet hours.';
    await cardNode(moved).waitFor();
    await button('Fit content').click();
    const before = (await cardsOf(notebook)).find((c) => c.excerptText === moved);
    const from = await settledCentre(cardNode(moved));
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    for (let i = 1; i <= 12; i++) await page.mouse.move(from.x, from.y + (140 * i) / 12);
    await page.mouse.up();
    const undoMove = page.locator('button[aria-label="Undo Move card"]:not([disabled])');
    await undoMove.waitFor();
    const still = await settledCentre(cardNode('Letters from the orchard.'));

    // Another tab and back: the entry is still there, and the camera is where it was.
    await page.getByRole('tab', { name: 'Excerpts' }).click();
    await page.locator('.excerpt').first().waitFor();
    await page.getByRole('tab', { name: 'Map' }).click();
    await undoMove.waitFor();
    const again = await settledCentre(cardNode('Letters from the orchard.'));
    assert.ok(Math.abs(again.x - still.x) < 1 && Math.abs(again.y - still.y) < 1, `camera kept: ${JSON.stringify({ still, again })}`);

    // Map only to split: the narrower pane shows every card whole, and the history is kept.
    await page.keyboard.press('Control+Backslash');
    await page.locator('.reader-pane').waitFor();
    await undoMove.waitFor();
    await settledCentre(cardNode(moved));
    const pane = await page.locator('.map-canvas').boundingBox();
    for (const box of await page.locator('.react-flow__node').evaluateAll((els) => els.map((el) => el.getBoundingClientRect().toJSON()))) {
      const inside = box.left >= pane.x - 1 && box.top >= pane.y - 1 && box.right <= pane.x + pane.width + 1 && box.bottom <= pane.y + pane.height + 1;
      assert.ok(inside, `card in view of the split pane: ${JSON.stringify({ box, pane })}`);
    }
    await shot('workspace-map-after-split');
    await page.keyboard.press('Control+1');
    await page.locator('.workspace-study').waitFor({ state: 'detached' });
    await page.keyboard.press('Control+2');
    await undoMove.click();
    await until(async () => (await cardsOf(notebook)).find((c) => c.id === before.id).posY === before.posY, 'the move undone', { every: 50 });
    const after = (await cardsOf(notebook)).find((c) => c.id === before.id);
    assert.deepEqual([after.posX, after.posY], [before.posX, before.posY], 'the move undone');
    // The tests after this one start from the split view.
    await page.keyboard.press('Control+Backslash');
    await page.locator('.reader-pane').waitFor();

    // Another notebook starts with an empty history.
    await openWorkspace(other);
    await page.locator('.react-flow__node').first().waitFor();
    assert.equal(await page.locator('[aria-label^="Undo"]').getAttribute('aria-label'), 'Undo');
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
      // With two cards selected the strip holds more than a narrow pane shows; its menu stays in view.
      await button('Fit content').click();
      await cardNode('Scarce attention').click();
      await cardNode('Depth needs long quiet hours.').click({ modifiers: ['Control'] });
      await button('Group 2 cards').waitFor();
      const more = await page.locator('[aria-label="More canvas actions"]').evaluate((el) => {
        const box = el.getBoundingClientRect();
        const strip = el.closest('.map-strip').getBoundingClientRect();
        const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
        return { inside: box.left >= strip.left && box.right <= strip.right, hit: el.contains(hit), box: box.toJSON(), strip: strip.toJSON() };
      });
      assert.ok(more.inside && more.hit, `"More canvas actions" in view of its strip at ${w}: ${JSON.stringify(more)}`);
      await shot(`workspace-${w}x${h}`);
      await page.locator('.react-flow__pane').click({ position: { x: 5, y: 200 } });
      await openWorkspace(other);
      await page.locator('.react-flow__node').first().waitFor();
      await shot(`workspace-map-only-${w}x${h}`);
    }
    await page.setViewportSize({ width: 1280, height: 800 });
  });
});

// The joints between the readers, the map and the excerpt list, with two real books: the 1,221
// pages of source2e open in about a second, so a jump that does not wait for the reader is lost.
describe('workspace with real books', { skip: !realBooks && 'source2e or the packaging guide is not installed' }, () => {
  let real;
  let pdf;
  let epub;
  let farCard;
  let pdfCard;
  let epubCard;
  let epubWords;
  const pageField = () => page.getByRole('textbox', { name: /^Page \d+ of \d+/ });
  /** Waits until the page field shows a page from `lo` to `hi`. */
  const waitShownPage = (lo, hi = lo) =>
    page.waitForFunction(
      ([a, b]) => {
        const p = Number(/^Page (\d+) of/.exec(document.querySelector('.pdf-page-field input')?.getAttribute('aria-label') ?? '')?.[1]);
        return p >= a && p <= b;
      },
      [lo, hi],
    );
  const scrollTop = () => page.locator('.pdf-viewer').evaluate((el) => el.scrollTop);
  /** Waits until the pages stop scrolling (a key's scroll is animated). */
  const scrollSettled = () =>
    page.evaluate(
      () =>
        new Promise((done) => {
          const el = document.querySelector('.pdf-viewer');
          let last = -1;
          let still = 0;
          const look = () => {
            still = el.scrollTop === last ? still + 1 : 0;
            last = el.scrollTop;
            if (still >= 5) done();
            else requestAnimationFrame(look);
          };
          look();
        }),
    );
  const readerOf = (doc) => page.locator(`.reader-pane[data-document-id="${doc.id}"]`);
  const excerptEntry = (id) => page.locator(`.excerpt[data-card-id="${id}"]`);
  const newCard = async (known) => until(async () => (await cardsOf(real)).find((c) => !known.has(c.id)), 'a card made');
  const ids = async () => new Set((await cardsOf(real)).map((c) => c.id));
  /** The card's node on the map, after fitting the map to its cards. */
  const mapNode = async (id) => {
    await button('Fit content').click();
    const node = page.locator(`.react-flow__node[data-id="${id}"]`);
    await node.waitFor();
    return node;
  };
  const markerOf = (id) => page.locator(`.react-flow__node[data-id="${id}"] [data-testid="card-node"]`).evaluate((el) => el.style.getPropertyValue('--card-marker'));

  /** Shows a document of the notebook through the sources popover. */
  async function showSource(doc) {
    await sourcesTrigger().click();
    const popover = page.getByRole('dialog', { name: 'Notebook sources' });
    // The book's own title replaces the file's once it has opened.
    const { title } = await call('get_document', { id: doc.id });
    await popover.getByRole('button', { name: new RegExp(`^${title}`) }).click();
    await popover.waitFor({ state: 'hidden' });
    await readerOf(doc).waitFor();
  }

  async function waitShowing(text) {
    try {
      return await until(() => onScreen(page, text), `"${text}" on screen`);
    } catch (error) {
      await shot(`real-failed-${text.slice(0, 12).replace(/\W+/g, '-')}`);
      throw error;
    }
  }

  before(async () => {
    const imported = await call('import_documents', { paths: [SOURCE2E, GUIDE] });
    [pdf, epub] = imported.map((o) => o.document);
    real = (await call('create_notebook', { title: 'Real books' })).id;
    for (const d of [pdf, epub]) await call('attach_document_to_notebook', { notebookId: real, documentId: d.id });
    // The book was left at page 40; its card lies on page 600.
    await call('update_reading_position', { id: pdf.id, anchor: JSON.stringify({ kind: 'pdf', page: 40, offset: 0 }), notebookId: real });
    farCard = await call('create_excerpt', {
      notebookId: real,
      documentId: pdf.id,
      anchor: JSON.stringify({ kind: 'pdf', page: 600, rects: [{ x: 0.1, y: 0.3, w: 0.3, h: 0.02 }] }),
      excerptText: 'A passage far into the book.',
      color: 'green',
    });
  });

  it('a card jump lands in the slow book from the Excerpts tab and the map, and leaves it the keys', async () => {
    await openWorkspace(real, `?doc=${epub.id}`);
    await readerOf(epub).waitFor();
    await page.getByRole('tab', { name: 'Excerpts' }).click();
    await excerptEntry(farCard.id).click();
    await readerOf(pdf).waitFor();
    await waitShownPage(600);
    await shot('real-jump-far-card');
    // The pages have the keyboard: PageDown goes on from the card's page.
    const atCard = await scrollTop();
    await page.keyboard.press('PageDown');
    await page.waitForFunction((t) => document.querySelector('.pdf-viewer').scrollTop > t, atCard);
    await scrollSettled();

    // The page field, then Home and End, leave the keys with the pages too.
    await pageField().click();
    await pageField().fill('700');
    await pageField().press('Enter');
    await waitShownPage(700);
    await scrollSettled();
    const at700 = await scrollTop();
    await page.keyboard.press('PageDown');
    await page.waitForFunction((t) => document.querySelector('.pdf-viewer').scrollTop > t, at700);
    await scrollSettled();
    await page.keyboard.press('Home');
    await waitShownPage(1);
    // Home's scroll is animated too: a PageDown pressed before it ends is lost in it.
    await scrollSettled();
    await page.keyboard.press('PageDown');
    await page.waitForFunction(() => document.querySelector('.pdf-viewer').scrollTop > 0);
    await scrollSettled();
    await page.keyboard.press('End');
    await waitShownPage(1201, 1221);
    await scrollSettled();
    // ArrowUp and PageUp from the end leave the last page with 3 px to spare at this size, so each
    // key's step must be whole: the next key waits for the last one's scroll to end.
    const atEnd = await scrollTop();
    await page.keyboard.press('ArrowUp');
    await page.waitForFunction((t) => document.querySelector('.pdf-viewer').scrollTop < t, atEnd);
    await scrollSettled();
    await page.keyboard.press('PageUp');
    await waitShownPage(1, 1220);

    // From the map, while the other book is shown.
    await showSource(epub);
    await page.getByRole('tab', { name: 'Map' }).click();
    await page.locator(`.react-flow__node[data-id="${farCard.id}"]`).dblclick();
    await readerOf(pdf).waitFor();
    await waitShownPage(600);
  });

  it('makes an excerpt in each reader by mouse, shows it everywhere and jumps between the books', async () => {
    // The place the last test's reader reached is saved a while after it stops moving: leaving that
    // page first keeps a late save from writing over the place set here.
    await open('/library');
    await call('update_reading_position', { id: pdf.id, anchor: JSON.stringify({ kind: 'pdf', page: 40, offset: 0 }), notebookId: real });
    await openWorkspace(real, `?doc=${pdf.id}`);
    await readerOf(pdf).waitFor();
    // The map beside the reader, whatever tab the last test ended on.
    await page.getByRole('tab', { name: 'Map' }).click();
    await waitShownPage(40, 41);
    const word = page.locator('.pdf-page[data-page="40"] .textLayer span', { hasText: /^[A-Za-z]{5,}$/ }).first();
    await word.waitFor();
    const text = (await word.textContent()).trim();
    const box = await word.boundingBox();
    let known = await ids();
    await page.mouse.move(box.x + 1, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width - 1, box.y + box.height / 2, { steps: 5 });
    await page.mouse.up();
    await page.getByLabel('Selection actions').waitFor();
    await button('Excerpt').click();
    pdfCard = await newCard(known);
    assert.equal(pdfCard.excerptText, text);
    await mapNode(pdfCard.id);
    await page.locator(`.pdf-page[data-page="40"] [data-card-id="${pdfCard.id}"]`).first().waitFor();

    // A section with running text (its first one is the title page).
    await openWorkspace(real, `?doc=${epub.id}&page=8`);
    await page.locator('.epub-view').waitFor();
    let chosen = null;
    for (let i = 0; i < 100 && !chosen; i++) {
      for (const frame of page.frames()) {
        if (!frame.url().startsWith('blob:')) continue;
        const words = await frame
          .evaluate(() => {
            for (const p of document.querySelectorAll('p')) {
              const m = /[A-Za-z]{4,} [A-Za-z]{3,} [A-Za-z]{3,}/.exec(p.firstChild?.nodeType === 3 ? p.firstChild.data : '');
              if (m) return m[0];
            }
            return null;
          })
          .catch(() => null);
        if (words && (await onScreen(page, words))) chosen = words;
      }
      if (!chosen) await page.waitForTimeout(200);
    }
    assert.ok(chosen, 'the book shows words to select');
    const { box: wordBox, at } = await onScreen(page, chosen);
    known = await ids();
    await page.mouse.move(at.x + wordBox.x + 2, at.y + wordBox.y + wordBox.h / 2);
    await page.mouse.down();
    await page.mouse.move(at.x + wordBox.endX - 2, at.y + wordBox.endY, { steps: 6 });
    await page.mouse.up();
    await shot('real-epub-selection');
    await page.getByLabel('Selection actions').waitFor();
    await button('Excerpt').click();
    epubCard = await newCard(known);
    epubWords = chosen;
    assert.equal(epubCard.excerptText, chosen);
    await mapNode(epubCard.id);
    await page.getByRole('tab', { name: 'Excerpts' }).click();
    await excerptEntry(epubCard.id).waitFor();
    await excerptEntry(pdfCard.id).waitFor();
    await shot('real-excerpts-both');

    // Each card opens its place in the other book.
    await excerptEntry(pdfCard.id).click();
    await readerOf(pdf).waitFor();
    await waitShownPage(40);
    await excerptEntry(epubCard.id).click();
    await readerOf(epub).waitFor();
    await waitShowing(chosen);
    await shot('real-jump-epub');
  });

  it('a Search hit in the EPUB opens its section with the word on screen', async () => {
    // The guide indexes while its reader is open, as the last test left it.
    await until(async () => (await call('is_document_indexed', { documentId: epub.id })) === true, 'the guide indexed', { every: 200 });
    const hits = (await call('search_document_content', { query: 'autopkgtest', limit: 20 })).filter((h) => h.documentId === epub.id);
    assert.ok(hits.length > 0, 'the guide is indexed');
    await openWorkspace(real, `?doc=${pdf.id}`);
    await readerOf(pdf).waitFor();
    await open('/search');
    await page.getByRole('searchbox', { name: 'Search everything' }).fill('autopkgtest');
    await page.getByText(`Page ${hits[0].page}`, { exact: true }).first().click();
    await readerOf(epub).waitFor();
    await waitShowing('autopkgtest');
    await shot('real-search-hit-epub');
  });

  it('the outline lists the focus scope without taking the keyboard; the Inbox’s Organize focuses the card’s row', async () => {
    const group = await call('create_card_group', { notebookId: real, title: 'Far group', x: 40, y: 600, members: [{ id: farCard.id, sortOrder: 0, x: 18, y: 48, attachToGroup: true }] });
    await openWorkspace(real, `?doc=${pdf.id}`);
    await page.getByRole('tab', { name: 'Map' }).click();
    await showOutline();
    const rows = () => page.locator('[data-outline-id]').evaluateAll((els) => els.map((e) => e.dataset.outlineId));
    const focusedRow = () => page.evaluate(() => document.activeElement?.closest('.map-overlay--outline') ? (document.activeElement.dataset.outlineId ?? 'outline') : null);
    // On the frame's title strip, not on its member.
    await (await mapNode(group.id)).dblclick({ position: { x: 30, y: 10 } });
    await page.waitForFunction(() => document.querySelectorAll('[data-outline-id]').length === 2);
    assert.deepEqual(await rows(), [group.id, farCard.id]);
    assert.equal(await focusedRow(), null, 'the keyboard stays where it was');
    await shot('real-outline-scope');

    // The EPUB card lies outside the scope: organizing it leaves the scope and focuses its row.
    await page.getByRole('button', { name: /^Inbox, \d+ unorganized cards$/ }).click();
    await page.locator('.inbox-row', { hasText: epubWords }).getByRole('button', { name: 'Organize', exact: true }).click();
    await page.waitForFunction((id) => document.activeElement?.dataset.outlineId === id, epubCard.id);
    assert.ok((await rows()).includes(pdfCard.id), 'the whole map is listed again');
    await shot('real-outline-organize');
  });

  it('a colour changed from the highlight shows on the map; a card deleted in the reader comes back with its children', async () => {
    const child = await call('create_excerpt', { notebookId: real, color: 'purple', noteMd: 'A child note' });
    await call('reparent_card', { id: child.id, parentCardId: pdfCard.id, sortOrder: 0 });
    await openWorkspace(real, `?doc=${pdf.id}`);
    await readerOf(pdf).waitFor();
    await page.getByRole('tab', { name: 'Map' }).click();
    await mapNode(pdfCard.id);
    assert.match(await markerOf(pdfCard.id), /yellow/);
    const highlight = async () => {
      const mark = page.locator(`.pdf-page[data-page="40"] [data-card-id="${pdfCard.id}"]`).first();
      await mark.waitFor();
      await mark.scrollIntoViewIfNeeded();
      const box = await mark.boundingBox();
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      const editor = page.getByRole('dialog', { name: 'Edit card' });
      await editor.waitFor();
      return editor;
    };
    const editor = await highlight();
    await editor.getByRole('button', { name: 'blue marker' }).click();
    await page.waitForFunction((id) => /blue/.test(document.querySelector(`.react-flow__node[data-id="${id}"] [data-testid="card-node"]`)?.style.getPropertyValue('--card-marker') ?? ''), pdfCard.id);
    await shot('real-colour-from-highlight');

    const restoredWithChild = () =>
      until(async () => {
        const cards = await cardsOf(real);
        return cards.some((c) => c.id === pdfCard.id) && cards.find((c) => c.id === child.id)?.parentCardId === pdfCard.id;
      }, 'the card back with its child');
    const gone = async () => {
      await page.waitForFunction((id) => !document.querySelector(`.react-flow__node[data-id="${id}"], .pdf-page [data-card-id="${id}"]`), pdfCard.id);
      assert.ok(!(await cardsOf(real)).some((c) => c.id === pdfCard.id));
    };
    // Undo from the notice, in the split view.
    await editor.getByRole('button', { name: 'Delete excerpt' }).click();
    // The notice shows once the card is deleted, for a few seconds.
    const undo = page.locator('.kit-notices').getByRole('button', { name: 'Undo' });
    await undo.click();
    await restoredWithChild();
    await mapNode(pdfCard.id);

    // Ctrl+Z, with the reader as the whole view.
    await page.keyboard.press('Control+1');
    await page.locator('.workspace-study').waitFor({ state: 'detached' });
    const again = await highlight();
    await again.getByRole('button', { name: 'Delete excerpt' }).click();
    await again.waitFor({ state: 'hidden' });
    await page.locator(`.pdf-page [data-card-id="${pdfCard.id}"]`).first().waitFor({ state: 'detached' });
    await gone();
    await shot('real-deleted-from-reader');
    await page.keyboard.press('Control+z');
    await restoredWithChild();
    await page.locator(`.pdf-page[data-page="40"] [data-card-id="${pdfCard.id}"]`).first().waitFor();
    await page.keyboard.press('Control+Backslash');
  });

  it('a card whose book left the shelf offers to add it back; one whose book left the library says so', async () => {
    // Removed from the Library while the notebook's cards are held: the card still names the book.
    const spare = docs.spare;
    await call('attach_document_to_notebook', { notebookId: real, documentId: spare.id });
    const spareCard = await call('create_excerpt', { notebookId: real, documentId: spare.id, anchor: JSON.stringify({ kind: 'pdf', page: 1, rects: [] }), excerptText: 'A spare line.', color: 'blue' });
    await openWorkspace(real, `?doc=${pdf.id}`);
    await page.getByRole('tab', { name: 'Excerpts' }).click();
    await excerptEntry(spareCard.id).waitFor();
    // The core's answer from before the removal stays the page's card list, as a held query does.
    const held = await callRaw('list_cards', { notebookId: real });
    await page.route('**/ipc/list_cards', (route) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(held.body) }));
    await page.getByRole('link', { name: 'Library', exact: true }).click();
    await heading('Library').waitFor();
    const spareTile = page.getByRole('article', { name: spare.title });
    await spareTile.getByRole('button', { name: 'Document actions' }).click();
    await page.getByRole('menuitem', { name: 'Remove from library' }).click();
    await page.getByRole('button', { name: 'Remove source' }).click();
    await spareTile.waitFor({ state: 'detached' });
    // The removal made every notebook's lists stale: the workspace shows its held shelf at once and
    // asks again. The click waits for the fresh shelf, which no longer holds the book.
    const shelf = page.waitForResponse((r) => r.url().includes('/ipc/list_notebook_documents'));
    await page.goBack();
    await shelf;
    await page.getByRole('tab', { name: 'Excerpts', selected: true }).waitFor();
    await excerptEntry(spareCard.id).click();
    await notice('This excerpt’s source is no longer in your library').waitFor();
    await shot('real-not-in-library');
    await page.unroute('**/ipc/list_cards');

    await call('detach_document_from_notebook', { notebookId: real, documentId: epub.id });
    await openWorkspace(real, `?doc=${pdf.id}`);
    await readerOf(pdf).waitFor();
    await page.getByRole('tab', { name: 'Excerpts' }).click();
    await excerptEntry(epubCard.id).click();
    await notice(`“${(await call('get_document', { id: epub.id })).title}” is not on this notebook’s shelf`).waitFor();
    await shot('real-not-on-shelf');
    await page.locator('.kit-notices').getByRole('button', { name: 'Add it back' }).click();
    await readerOf(epub).waitFor();
    await waitShowing(epubWords);
    assert.ok((await call('list_notebook_documents', { notebookId: real })).some((d) => d.id === epub.id));
  });
});
