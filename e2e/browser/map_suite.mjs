// Browser suite of the map canvas against the real core: building by keyboard, dragging, frames,
// links, delete and undo, collapse, tidy, canvas views and zoom limits. Started by run.sh.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { buildPdf } from './fixtures/books.mjs';
import { call, centre, close, launch, open, settledCentre, shot } from './harness.mjs';
import { until as waitUntil } from './waits.mjs';
import { buildLargeMap } from './map_fixture.mjs';

let page;
let notebook;
let large;
let books;

const cards = () => call('list_cards', { notebookId: notebook });
const byTitle = async (title) => (await cards()).find((c) => c.displayTitle === title);
const node = (title) => page.locator('.react-flow__node').filter({ has: page.getByText(title, { exact: true }) });
const button = (name) => page.getByRole('button', { name, exact: true });
const menuItem = (name) => page.getByRole('menuitem', { name, exact: true });
const undoButton = () => page.locator('[aria-label^="Undo"]');
const redoButton = () => page.locator('[aria-label^="Redo"]');

/** Waits until the stored cards satisfy `test`. */
async function until(test, what) {
  try {
    await waitUntil(async () => test(await cards()), what, { every: 50 });
  } catch (error) {
    await shot(`map-failed-${what.replace(/\W+/g, '-')}`);
    assert.fail(`${error.message}: ${JSON.stringify((await cards()).map((c) => [c.displayTitle, c.parentCardId]))}`);
  }
}

async function openMap() {
  await open(`/notebook/${notebook}`);
  await page.locator('.react-flow__renderer').waitFor();
  await page.locator('.react-flow__node').first().waitFor();
  await button('Fit content').click();
  await page.waitForTimeout(400);
}

/** Waits until the undo button names `label` and can be pressed (no map action still running). */
const undoReady = (label) => page.locator(`button[aria-label="Undo ${label}"]:not([disabled])`).waitFor();

/** Drags with the mouse in small steps, so the canvas sees a real drag. */
async function drag(from, to, { steps = 12 } = {}) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let i = 1; i <= steps; i++) await page.mouse.move(from.x + ((to.x - from.x) * i) / steps, from.y + ((to.y - from.y) * i) / steps);
  await page.mouse.up();
}

/** Types a title into the card being edited on the canvas and commits it with a key. */
async function typeTitle(text, key) {
  await freshField();
  const field = page.getByRole('textbox', { name: 'Card title' });
  await field.fill(text);
  await field.press(key);
}

/** Waits for the title field of a new, empty card to have the keyboard focus. */
async function freshField() {
  await page
    .waitForFunction(() => {
      const f = document.querySelector('textarea[aria-label="Card title"]');
      return f !== null && f.value === '' && document.activeElement === f;
    })
    .catch(async (error) => {
      const state = await page.evaluate(() => {
        const f = document.querySelector('textarea[aria-label="Card title"]');
        return { field: f?.value ?? null, active: document.activeElement?.outerHTML.slice(0, 120) };
      });
      await shot('map-failed-no-fresh-field');
      throw new Error(`no fresh title field: ${JSON.stringify(state)}; ${error}`);
    });
}

before(async () => {
  const session = await launch('/library');
  page = session.page;
  notebook = (await call('create_notebook', { title: 'Map study' })).id;
  await call('create_excerpt', { notebookId: notebook, displayTitle: 'Root', color: 'blue' });
});

after(async () => {
  await close();
  if (books) rmSync(books, { recursive: true, force: true });
});

describe('map canvas', () => {
  it('builds cards from the keyboard: Enter sibling, Tab child, Escape drops an untouched card', async () => {
    await openMap();
    await node('Root').click();
    await page.locator('.map-key-hint').waitFor();
    await page.keyboard.press('Tab');
    await typeTitle('Chapter one', 'Tab');
    await typeTitle('Idea A', 'Enter');
    await typeTitle('Idea B', 'Enter');
    // An untouched new card is dropped by Escape, with nothing to undo.
    await freshField();
    await page.keyboard.press('Escape');
    await until((list) => list.length === 4, 'four cards');
    const list = await cards();
    const root = list.find((c) => c.displayTitle === 'Root');
    const chapter = list.find((c) => c.displayTitle === 'Chapter one');
    assert.equal(chapter.parentCardId, root.id);
    for (const t of ['Idea A', 'Idea B']) assert.equal(list.find((c) => c.displayTitle === t).parentCardId, chapter.id);
    await assert.doesNotReject(node('Idea B').waitFor());
    assert.equal(await undoButton().getAttribute('aria-label'), 'Undo Create card');
    await shot('map-built-by-keyboard');
  });

  it('a card dropped onto another becomes its child, and undo and redo move it back and forth', async () => {
    await openMap();
    const from = await centre(node('Idea B'));
    const to = await centre(node('Root'));
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    for (let i = 1; i <= 12; i++) await page.mouse.move(from.x + ((to.x - from.x) * i) / 12, from.y + ((to.y - from.y) * i) / 12);
    await page.getByRole('status').filter({ hasText: 'Reposition card' }).waitFor();
    // Onto a plain card that is no ancestor: the hint names it and the card is marked.
    const idea = await centre(node('Idea A'));
    for (let i = 1; i <= 8; i++) await page.mouse.move(to.x + ((idea.x - to.x) * i) / 8, to.y + ((idea.y - to.y) * i) / 8);
    await page.getByRole('status').filter({ hasText: 'Make child of “Idea A”' }).waitFor();
    assert.equal(await page.locator('.react-flow__node.canvas-drop-target').count(), 1);
    await shot('map-drop-hint');
    await page.mouse.up();
    const a = await byTitle('Idea A');
    await until((list) => list.find((c) => c.displayTitle === 'Idea B').parentCardId === a.id, 'Idea B under Idea A');
    assert.equal(await undoButton().getAttribute('aria-label'), 'Undo Reparent card');
    await undoButton().click();
    const chapter = await byTitle('Chapter one');
    await until((list) => list.find((c) => c.displayTitle === 'Idea B').parentCardId === chapter.id, 'Idea B back under the chapter');
    await page.locator('button[aria-label="Redo Reparent card"]:not([disabled])').waitFor();
    await page.keyboard.press('Control+Shift+KeyZ');
    await until((list) => list.find((c) => c.displayTitle === 'Idea B').parentCardId === a.id, 'Idea B redone under Idea A');
    await undoButton().click();
    await until((list) => list.find((c) => c.displayTitle === 'Idea B').parentCardId === chapter.id, 'Idea B under the chapter again');
  });

  it('groups two selected cards in a frame, and deleting the group releases them with undo', async () => {
    await openMap();
    await node('Idea A').click();
    await node('Idea B').click({ modifiers: ['Control'] });
    await button('Group 2 cards').click();
    const dialog = page.getByRole('dialog', { name: 'Group 2 cards' });
    await dialog.getByRole('textbox').fill('Ideas');
    await dialog.getByRole('button', { name: 'Group' }).click();
    await page.locator('.map-frame-title', { hasText: 'Ideas' }).waitFor();
    const group = await byTitle('Ideas');
    assert.equal(group.isGroup, true);
    const list = await cards();
    for (const t of ['Idea A', 'Idea B']) assert.equal(list.find((c) => c.displayTitle === t).parentCardId, group.id);
    await shot('map-group-frame');

    await page.locator('.react-flow__node-frame').click({ position: { x: 60, y: 12 } });
    await page.keyboard.press('Delete');
    await until((l) => !l.some((c) => c.id === group.id), 'the group gone');
    const released = await cards();
    for (const t of ['Idea A', 'Idea B']) {
      const c = released.find((x) => x.displayTitle === t);
      assert.equal(c.parentCardId, group.parentCardId);
      assert.ok(c.posX !== 0 || c.posY !== 0, `${t} is not pinned at the origin`);
    }
    assert.equal(await undoButton().getAttribute('aria-label'), 'Undo Delete group');
    await undoButton().click();
    await until((l) => l.some((c) => c.id === group.id) && l.filter((c) => c.parentCardId === group.id).length === 2, 'the group back');
  });

  it('resizing a frame from its top-left corner leaves its cards where they are', async () => {
    await openMap();
    const group = await byTitle('Ideas');
    await page.locator('.react-flow__node-frame').click({ position: { x: 60, y: 12 } });
    const handle = page.locator('.react-flow__node-frame .react-flow__resize-control.handle.top.left');
    await handle.waitFor();
    const before = await settledCentre(node('Idea A'));
    const stored = await byTitle('Idea A');
    const corner = await centre(handle);
    await drag(corner, { x: corner.x - 60, y: corner.y - 40 });
    await until((l) => l.find((c) => c.id === group.id).posX !== group.posX, 'the frame corner stored');
    await until((l) => l.find((c) => c.displayTitle === 'Idea A').posX !== stored.posX, 'the member stored against the new corner');
    const after = await settledCentre(node('Idea A'));
    await shot('map-frame-resized');
    assert.ok(Math.abs(after.x - before.x) < 2 && Math.abs(after.y - before.y) < 2, `Idea A stayed: ${JSON.stringify({ before, after })}`);
  });

  it('a card dropped into a frame joins it where it was let go', async () => {
    await call('create_excerpt', { notebookId: notebook, displayTitle: 'Dropped note', color: 'green' });
    await openMap();
    const group = await byTitle('Ideas');
    const from = await settledCentre(node('Dropped note'));
    // Over a member, the card's box wholly below the frame's top and right of its left edge.
    const member = await centre(node('Idea A'));
    const to = { x: member.x + 30, y: member.y + 40 };
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    for (let i = 1; i <= 16; i++) await page.mouse.move(from.x + ((to.x - from.x) * i) / 16, from.y + ((to.y - from.y) * i) / 16);
    await page.getByRole('status').filter({ hasText: 'Move into “Ideas”' }).waitFor();
    const held = await settledCentre(node('Dropped note'));
    await page.mouse.up();
    await until((l) => l.find((c) => c.displayTitle === 'Dropped note').parentCardId === group.id, 'Dropped note in the frame');
    const after = await settledCentre(node('Dropped note'));
    assert.ok(Math.abs(after.x - held.x) < 3 && Math.abs(after.y - held.y) < 3, `drawn where it was let go: ${JSON.stringify({ from, held, after })}`);
    await undoButton().click();
    await until((l) => l.find((c) => c.displayTitle === 'Dropped note').parentCardId === null, 'Dropped note back at the top level');
  });

  it('links two cards with Alt+drag, labels the link, and deletes a card with undo', async () => {
    await openMap();
    await page.locator('.react-flow__pane').click({ position: { x: 40, y: 300 } });
    await button('New card').click();
    const dialog = page.getByRole('dialog', { name: 'New card' });
    await dialog.getByRole('textbox').fill('Loose thought');
    await dialog.getByRole('button', { name: 'Create' }).click();
    await node('Loose thought').waitFor();
    assert.equal(await undoButton().getAttribute('aria-label'), 'Undo Create card');

    // The dialog's closing layer takes the pointer until it is gone; a new root card may land below the
    // view, so the map is fitted first.
    await dialog.waitFor({ state: 'detached' });
    await button('Fit content').click();
    // From the plus handle onto the other card itself, not onto its handle.
    const source = await settledCentre(node('Loose thought').locator('.react-flow__handle.source'));
    const target = await settledCentre(node('Root'));
    await page.keyboard.down('Alt');
    await drag(source, target, { steps: 16 });
    await page.keyboard.up('Alt');
    const loose = await byTitle('Loose thought');
    const root = await byTitle('Root');
    const links = async () => call('list_card_links', { notebookId: notebook });
    await waitUntil(async () => (await links()).length > 0, 'the link stored', { every: 50 });
    assert.deepEqual(await links(), [{ fromCardId: loose.id, toCardId: root.id, label: null }]);
    assert.equal((await byTitle('Root')).parentCardId, null, 'Alt+drag does not reparent');

    await page.getByTestId(`rf__edge-link:${loose.id}:${root.id}`).locator('.react-flow__edge-interaction').click({ force: true });
    await menuItem('Edit label').click();
    const label = page.getByRole('dialog', { name: 'Edit link label' });
    await label.getByLabel('Link label').fill('  supports   the root ');
    await label.getByRole('button', { name: 'Save label' }).click();
    await waitUntil(async () => (await links())[0].label !== null, 'the link label stored', { every: 50 });
    assert.equal((await links())[0].label, 'supports the root');
    await page.getByText('supports the root').waitFor();
    await shot('map-link-label');

    // Alt pressed before the window had the focus: no key event, only the pointer's own modifier state.
    // Dragging the card onto another then links the two and leaves the card where it was.
    const chapter = await byTitle('Chapter one');
    const start = await settledCentre(node('Loose thought'));
    const onto = await settledCentre(node('Chapter one'));
    const cdp = await page.context().newCDPSession(page);
    const altMouse = (type, at, buttons) =>
      cdp.send('Input.dispatchMouseEvent', { type, x: at.x, y: at.y, button: 'left', buttons, clickCount: 1, modifiers: 1 });
    await altMouse('mouseMoved', start, 0);
    await altMouse('mousePressed', start, 1);
    for (let i = 1; i <= 12; i++) await altMouse('mouseMoved', { x: start.x + ((onto.x - start.x) * i) / 12, y: start.y + ((onto.y - start.y) * i) / 12 }, 1);
    await page.getByRole('status').filter({ hasText: 'Add link' }).waitFor();
    await altMouse('mouseReleased', onto, 0);
    await cdp.detach();
    await waitUntil(async () => (await links()).length >= 2, 'the second link stored', { every: 50 });
    assert.deepEqual(
      (await links()).map((l) => [l.fromCardId, l.toCardId]).sort(),
      [[loose.id, root.id], [loose.id, chapter.id]].sort(),
    );
    assert.equal((await byTitle('Loose thought')).parentCardId, null, 'Alt+drag of a card does not reparent it');
    const back = await settledCentre(node('Loose thought'));
    assert.ok(Math.abs(back.x - start.x) < 2 && Math.abs(back.y - start.y) < 2, `the card went back: ${JSON.stringify({ start, back })}`);
    await undoReady('Add link');

    await node('Loose thought').click();
    await page.keyboard.press('Delete');
    await until((l) => !l.some((c) => c.id === loose.id), 'the loose card deleted');
    await undoReady('Delete card');
    await page.keyboard.press('Control+KeyZ');
    await until((l) => l.some((c) => c.id === loose.id), 'the loose card restored');
  });

  it('collapses a branch, tidies the canvas and keeps the zoom in 20 % to 200 %', async () => {
    await openMap();
    // The ideas now belong to their group; the root still carries the chapter.
    await node('Root').getByRole('button', { name: 'Collapse subtree' }).click();
    await until((l) => l.find((c) => c.displayTitle === 'Root').collapsed, 'the root collapsed');
    await node('Chapter one').waitFor({ state: 'detached' });
    await node('Root').getByRole('button', { name: 'Expand subtree' }).click();
    await node('Chapter one').waitFor();

    await button('More canvas actions').click();
    await menuItem('Tidy canvas').click();
    await page.getByRole('dialog', { name: 'Reset card positions?' }).getByRole('button', { name: 'Reset positions' }).click();
    await until((l) => l.every((c) => c.posX === null && c.posY === null), 'no manual positions');

    // A click during a zoom animation restarts it from where the camera is, so quick clicks may each move
    // less than a full step: the buttons are pressed until the bound shows, then past it.
    const zoom = page.getByTestId('zoom-value');
    const zoomTo = async (name, bound) => {
      for (let i = 0; i < 40 && (await zoom.textContent()) !== bound; i++) {
        await button(name).click();
        await page.waitForTimeout(60);
      }
      for (let i = 0; i < 3; i++) await button(name).click();
      await page.waitForTimeout(400);
      assert.equal(await zoom.textContent(), bound);
    };
    await zoomTo('Zoom out', '20%');
    await zoomTo('Zoom in', '200%');
    await button('Fit content').click();
  });

  it('saves a canvas view and applies it after a reload', async () => {
    await openMap();
    for (let i = 0; i < 3; i++) await button('Zoom out').click();
    await page.waitForTimeout(300);
    const saved = await page.getByTestId('zoom-value').textContent();
    await button('Canvas views').click();
    await menuItem('Save current view').click();
    const dialog = page.getByRole('dialog', { name: 'Save canvas view' });
    await dialog.getByLabel('Canvas view name').fill('Exam review');
    await dialog.getByRole('button', { name: 'Save view' }).click();
    await dialog.waitFor({ state: 'hidden' });
    const views = await call('list_canvas_views', { notebookId: notebook });
    assert.equal(views.length, 1);
    assert.equal(views[0].name, 'Exam review');
    assert.ok(views[0].viewportZoom >= 0.2 && views[0].viewportZoom <= 2);

    await page.reload();
    await page.locator('.react-flow__node').first().waitFor();
    await button('Zoom in').click();
    await button('Zoom in').click();
    await page.waitForTimeout(300);
    assert.notEqual(await page.getByTestId('zoom-value').textContent(), saved);
    await button('Canvas views').click();
    await page.getByRole('menuitem', { name: 'Exam review' }).click();
    await menuItem('Open').click();
    await page.waitForFunction((z) => document.querySelector('[data-testid="zoom-value"]').textContent === z, saved);
  });

  it('opens a large map with its cards in view', async () => {
    large = (await call('create_notebook', { title: 'Large map' })).id;
    await buildLargeMap(page, large, 500);
    await open(`/notebook/${large}`);
    await page.locator('.react-flow__renderer').waitFor();
    // Too large for any zoom of the first fit: the camera settles at its least zoom.
    await page.waitForFunction(() => document.querySelector('[data-testid="zoom-value"]')?.textContent === '65%', null, { timeout: 20_000 });
    await page.waitForTimeout(500);
    const pane = await page.locator('.react-flow__pane').boundingBox();
    const inView = await page.locator('.react-flow__node-card').evaluateAll(
      (els, p) =>
        els.filter((el) => {
          const r = el.getBoundingClientRect();
          return r.right > p.x && r.left < p.x + p.width && r.bottom > p.y && r.top < p.y + p.height;
        }).length,
      pane,
    );
    await shot('map-large-opened');
    assert.ok(inView >= 3, `cards in view after the first fit: ${inView}`);
  });

  it('draws only the cards in view of a large map, on opening and after a new selection; the overview shows them all', async () => {
    // The most card nodes in the page at once, from the call that opens the map until `until` holds.
    const mostDrawn = async (start, until) => {
      await page.evaluate(() => {
        window.__mostDrawn = 0;
        const watch = () => {
          window.__mostDrawn = Math.max(window.__mostDrawn, document.querySelectorAll('.react-flow__node-card').length);
          window.__drawnWatch = requestAnimationFrame(watch);
        };
        watch();
      });
      await start();
      await until();
      await page.waitForTimeout(600);
      return page.evaluate(() => {
        cancelAnimationFrame(window.__drawnWatch);
        return window.__mostDrawn;
      });
    };
    const total = (await call('list_cards', { notebookId: large })).length;
    await open('/library');
    const opening = await mostDrawn(
      () => page.evaluate((id) => (location.hash = `#/notebook/${id}`), large),
      () => page.waitForFunction(() => document.querySelector('[data-testid="zoom-value"]')?.textContent === '65%', null, { timeout: 20_000 }),
    );
    assert.ok(opening > 0 && opening < total / 4, `card nodes drawn while opening: ${opening} of ${total}`);
    const selecting = await mostDrawn(
      () => page.locator('.react-flow__node-card').first().click(),
      () => page.locator('.react-flow__node-card .map-card.is-selected').waitFor(),
    );
    assert.ok(selecting < total / 4, `card nodes drawn after a selection: ${selecting} of ${total}`);

    // Every node in the overview, a handful of elements for them all.
    const overview = page.getByRole('img', { name: 'Notebook map overview. Drag to pan, scroll to zoom.' });
    const overviewDrawing = () =>
      overview.locator('path.react-flow__minimap-node').evaluateAll((paths) => ({
        paths: paths.length,
        boxes: paths.reduce((n, p) => n + (p.getAttribute('d').match(/M/g) ?? []).length, 0),
      }));
    // The overview draws once the canvas has painted: on a busy machine that can come after the selection.
    const drawn = await waitUntil(async () => {
      const now = await overviewDrawing();
      return now.boxes > 0 && now;
    }, 'the overview drawn');
    assert.equal(drawn.boxes, total);
    assert.ok(drawn.paths <= 8, `overview paths: ${drawn.paths}`);
    await shot('map-large-overview');

    // A tree edge runs from its parent's "+" handle to its child's left handle.
    const ends = await page.evaluate(() => {
      const pane = document.querySelector('.react-flow__pane').getBoundingClientRect();
      const inPane = (p) => p.x > pane.left + 20 && p.x < pane.right - 200 && p.y > pane.top + 60 && p.y < pane.bottom - 140;
      for (const edge of document.querySelectorAll('[data-testid^="rf__edge-tree:"]')) {
        const child = edge.getAttribute('data-testid').slice('rf__edge-tree:'.length);
        const path = edge.querySelector('path.react-flow__edge-path');
        if (!path || !document.querySelector(`.react-flow__node[data-id="${CSS.escape(child)}"]`)) continue;
        const matrix = path.getScreenCTM();
        const at = (len) => new DOMPoint(path.getPointAtLength(len).x, path.getPointAtLength(len).y).matrixTransform(matrix);
        const [start, end] = [at(0), at(path.getTotalLength())];
        if (inPane(start) && inPane(end)) return { child, start: { x: start.x, y: start.y }, end: { x: end.x, y: end.y } };
      }
      return null;
    });
    assert.ok(ends, 'a tree edge in view');
    const handleSide = async (selector, side) => {
      const box = await page.locator(selector).boundingBox();
      return { x: side === 'right' ? box.x + box.width : box.x, y: box.y + box.height / 2 };
    };
    const target = await handleSide(`.react-flow__node[data-id="${ends.child}"] .react-flow__handle.target`, 'left');
    assert.ok(Math.abs(ends.end.x - target.x) < 1.5 && Math.abs(ends.end.y - target.y) < 1.5, `edge end ${JSON.stringify(ends.end)} at the handle ${JSON.stringify(target)}`);
    const sources = await page.locator('.react-flow__handle.source').evaluateAll((handles, start) =>
      handles.some((h) => {
        const r = h.getBoundingClientRect();
        return Math.abs(r.right - start.x) < 1.5 && Math.abs(r.top + r.height / 2 - start.y) < 1.5;
      }),
    ends.start);
    assert.ok(sources, `edge start ${JSON.stringify(ends.start)} at a "+" handle`);

    // Dragging in the overview pans the map the same way; scrolling in it zooms.
    const transform = () => page.locator('.react-flow__viewport').evaluate((el) => new DOMMatrixReadOnly(getComputedStyle(el).transform));
    const before = await transform();
    const box = await overview.boundingBox();
    await drag({ x: box.x + box.width / 2, y: box.y + box.height / 2 }, { x: box.x + box.width / 2 + 10, y: box.y + box.height / 2 + 6 }, { steps: 5 });
    const after = await transform();
    assert.ok(after.e < before.e - 1 && after.f < before.f - 1, `the view moved right and down: ${before.e},${before.f} to ${after.e},${after.f}`);
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.wheel(0, -400);
    await page.waitForFunction(() => document.querySelector('[data-testid="zoom-value"]')?.textContent !== '65%');
  });

  it('shows "Show the whole card" on a card whose text is cut, not on one that fits', async () => {
    await call('create_excerpt', { notebookId: notebook, displayTitle: 'Long passage', excerptText: 'A sentence of the book that goes on. '.repeat(12), color: 'green' });
    await openMap();
    await node('Long passage').hover();
    await node('Long passage').getByRole('button', { name: 'Show the whole card' }).waitFor();
    await node('Root').hover();
    assert.equal(await node('Root').getByRole('button', { name: 'Show the whole card' }).count(), 0);
    await node('Long passage').hover();
    await node('Long passage').getByRole('button', { name: 'Show the whole card' }).click();
    await page.locator('.card-popover').filter({ hasText: 'A sentence of the book that goes on.' }).waitFor();
    await page.keyboard.press('Escape');
  });

  it('looks right at 1280 x 800 and at 900 x 600', async () => {
    for (const [w, h] of [
      [1280, 800],
      [900, 600],
    ]) {
      await page.setViewportSize({ width: w, height: h });
      await openMap();
      await node('Chapter one').click();
      await page.locator('.map-key-hint').waitFor();
      const strip = await page.locator('.map-strip').boundingBox();
      const zoom = await page.locator('.map-zoom').boundingBox();
      assert.ok(strip.x + strip.width <= zoom.x, `the command strip stays clear of the zoom controls at ${w}`);
      await shot(`map-${w}x${h}`);
    }
    await page.setViewportSize({ width: 1280, height: 800 });
  });
});

describe('map canvas: keys, creation, views and scopes', () => {
  // A second notebook with a book, for split view and for outside selections.
  let study;
  let doc;
  const studyCards = () => call('list_cards', { notebookId: study });
  const openStudy = async () => {
    await open(`/notebook/${study}`);
    await page.locator('.react-flow__node').first().waitFor();
    await button('Fit content').click();
    await page.waitForTimeout(400);
  };
  const gone = (id) => waitUntil(async () => !(await studyCards()).some((c) => c.id === id), `card ${id} deleted`, { every: 50 });

  before(async () => {
    books = mkdtempSync(join(tmpdir(), 'kestrovan-map-'));
    writeFileSync(join(books, 'Field Notes.pdf'), buildPdf({ title: 'Field Notes', author: 'C. Reader' }));
    [{ document: doc }] = await call('import_documents', { paths: [join(books, 'Field Notes.pdf')] });
    study = (await call('create_notebook', { title: 'Split study' })).id;
    await call('attach_document_to_notebook', { notebookId: study, documentId: doc.id });
    const anchor = JSON.stringify({ kind: 'pdf', page: 1, rects: [] });
    await call('create_excerpt', { notebookId: study, documentId: doc.id, anchor, excerptText: 'Keep me on the map.', color: 'yellow' });
    const topic = await call('create_excerpt', { notebookId: study, displayTitle: 'Topic', color: 'blue' });
    const sub = await call('create_excerpt', { notebookId: study, displayTitle: 'Sub point', color: 'blue' });
    await call('reparent_card', { id: sub.id, parentCardId: topic.id, sortOrder: 1, x: null, y: null });
  });

  it('Delete in the reader pane of split view or on an outline row leaves the card selected on the canvas', async () => {
    await open(`/notebook/${study}?doc=${doc.id}&view=split`);
    await node('Topic').waitFor();
    const keep = (await studyCards()).find((c) => c.excerptText === 'Keep me on the map.');
    await node('Topic').click();
    await page.locator('.reader-pane').click({ position: { x: 60, y: 120 } });
    await page.keyboard.press('Delete');
    await page.waitForTimeout(400);
    assert.deepEqual((await studyCards()).map((c) => c.displayTitle ?? c.excerptText).sort(), ['Keep me on the map.', 'Sub point', 'Topic']);

    // The outline's own Delete removes its row's card, and only that one.
    if (await button('Show outline').isVisible()) await button('Show outline').click();
    await node('Topic').click();
    await page.getByRole('treeitem', { name: /Keep me on the map/ }).focus();
    await page.keyboard.press('Delete');
    assert.ok(await gone(keep.id), 'the outline row\'s card is deleted');
    await page.waitForTimeout(300);
    assert.equal((await studyCards()).length, 2, 'the card selected on the canvas stays');
    await undoReady('Delete card');
    await undoButton().click();
    await waitUntil(async () => (await studyCards()).length >= 3, 'the deleted card back', { every: 50 });
    assert.equal((await studyCards()).length, 3);
    await button('Hide outline').click();
  });

  it('in split view at 900 x 600 the narrow strip is whole, the key hint one line and no overview covers the map', async () => {
    await page.setViewportSize({ width: 900, height: 600 });
    try {
      await open(`/notebook/${study}?doc=${doc.id}&view=split`);
      await node('Topic').click();
      await page.locator('.map-key-hint').waitFor();
      const pane = await page.getByTestId('map-canvas').boundingBox();
      assert.ok(pane.width < 560, `the map pane is narrow: ${pane.width}`);
      const strip = await page.locator('.map-strip').evaluate((el) => ({ scroll: el.scrollWidth, client: el.clientWidth }));
      assert.ok(strip.scroll <= strip.client + 1, `the command strip is not clipped: ${JSON.stringify(strip)}`);
      for (const name of ['Canvas views', 'More canvas actions']) assert.ok(await page.getByRole('button', { name, exact: true }).isVisible(), name);
      const hint = await page.locator('.map-key-hint').boundingBox();
      assert.ok(hint.height < 40, `the key hint is one line: ${hint.height}`);
      assert.ok(hint.x + hint.width <= pane.x + pane.width, 'the key hint stays inside the pane');
      assert.equal(await page.locator('.react-flow__minimap').count(), 0, 'no overview covering the narrow map');
      await shot('map-split-900x600');
    } finally {
      await page.setViewportSize({ width: 1280, height: 800 });
    }
  });

  it('a plain click on "+" makes a child; "Create card" undoes and redoes', async () => {
    await openStudy();
    await node('Sub point').hover();
    await node('Sub point').locator('.react-flow__handle.source').click();
    await typeTitle('Detail', 'Escape');
    const sub = (await studyCards()).find((c) => c.displayTitle === 'Sub point');
    await until(async () => (await studyCards()).some((c) => c.displayTitle === 'Detail' && c.parentCardId === sub.id), 'Detail under Sub point');
    await undoReady('Create card');
    await undoButton().click();
    await waitUntil(async () => !(await studyCards()).some((c) => c.displayTitle === 'Detail'), 'the new card deleted', { every: 50 });
    assert.ok(!(await studyCards()).some((c) => c.displayTitle === 'Detail'), 'undo deletes the new card');
    await page.locator('button[aria-label="Redo Create card"]:not([disabled])').click();
    await node('Detail').waitFor();
    assert.equal((await studyCards()).find((c) => c.displayTitle === 'Detail').parentCardId, sub.id);
  });

  it('a focus scope ends when a card outside it is chosen in the Inbox', async () => {
    await openStudy();
    await node('Topic').click();
    await button('More canvas actions').click();
    await menuItem('Focus selected branch').click();
    await node('Keep me on the map.').waitFor({ state: 'detached' });
    await page.locator('.map-breadcrumb').waitFor();
    await page.getByRole('button', { name: /^Inbox, 1 unorganized/ }).click();
    await page.getByRole('button', { name: /Keep me on the map/ }).first().click();
    await page.locator('.map-breadcrumb').waitFor({ state: 'detached' });
    await node('Keep me on the map.').waitFor();
    await page.keyboard.press('Escape');
  });

  it('a saved view whose focused card was deleted opens the whole notebook', async () => {
    const detail = (await studyCards()).find((c) => c.displayTitle === 'Detail');
    await call('create_canvas_view', {
      notebookId: study,
      input: { name: 'Detail only', focusedCardId: detail.id, viewportX: 0, viewportY: 0, viewportZoom: 1, density: 'standard', outlineOpen: false },
    });
    await call('delete_card', { id: detail.id });
    await openStudy();
    await button('Canvas views').click();
    await page.getByRole('menuitem', { name: 'Detail only' }).click();
    await menuItem('Open').click();
    await page.waitForTimeout(300);
    assert.equal(await page.locator('.map-breadcrumb').count(), 0);
    for (const t of ['Topic', 'Sub point']) await node(t).waitFor();
  });

  it('deleting several links at once removes them all with no undo entry; a deleted tree edge detaches', async () => {
    const list = await studyCards();
    const topic = list.find((c) => c.displayTitle === 'Topic');
    const sub = list.find((c) => c.displayTitle === 'Sub point');
    const keep = list.find((c) => c.excerptText === 'Keep me on the map.');
    await call('add_card_link', { fromCardId: keep.id, toCardId: topic.id, label: 'one' });
    await call('add_card_link', { fromCardId: keep.id, toCardId: sub.id, label: 'two' });
    await openStudy();
    const before = await undoButton().getAttribute('aria-label');
    // A click on a connection selects it and opens its menu, which Escape closes again.
    const edge = (to) => page.getByTestId(`rf__edge-link:${keep.id}:${to.id}`).locator('.react-flow__edge-interaction');
    await edge(topic).click({ force: true });
    await page.keyboard.press('Escape');
    await edge(sub).click({ force: true, modifiers: ['Control'] });
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('.react-flow__edge.selected').count(), 2, 'both links selected');
    await page.keyboard.press('Delete');
    await waitUntil(async () => (await call('list_card_links', { notebookId: study })).length === 0, 'the links deleted', { every: 50 });
    assert.deepEqual(await call('list_card_links', { notebookId: study }), []);
    assert.equal(await undoButton().getAttribute('aria-label'), before, 'several links deleted make no undo entry');

    await button('Fit content').click();
    await page.waitForTimeout(400);
    await page.getByTestId(`rf__edge-tree:${sub.id}`).locator('.react-flow__edge-interaction').dispatchEvent('click');
    await menuItem('Detach from parent').click();
    await until(async () => (await studyCards()).find((c) => c.id === sub.id).parentCardId === null, 'Sub point detached');
    await undoReady('Detach card');
  });

  it('"Move out of group" stores the card and its placed child against the canvas, where they stood, and undo puts both back', async () => {
    const shelf = (await call('create_notebook', { title: 'Shelf study' })).id;
    const lead = await call('create_excerpt', { notebookId: shelf, displayTitle: 'Lead', color: 'blue' });
    const follower = await call('create_excerpt', { notebookId: shelf, displayTitle: 'Follower', color: 'green' });
    const group = await call('create_card_group', {
      notebookId: shelf,
      title: 'Shelf',
      x: 600,
      y: 100,
      members: [{ id: lead.id, sortOrder: 1, x: 18, y: 48, attachToGroup: true }],
    });
    // The child lies in the frame too: its pair is measured from the frame's corner.
    await call('reparent_card', { id: follower.id, parentCardId: lead.id, sortOrder: 1, x: 18, y: 260 });
    const stored = async (id) => (await call('list_cards', { notebookId: shelf })).find((c) => c.id === id);
    await open(`/notebook/${shelf}`);
    await node('Follower').waitFor();
    await button('Fit content').click();
    const followerBefore = await settledCentre(node('Follower'));
    const from = await centre(node('Lead'));
    const frame = await page.locator('.react-flow__node-frame').boundingBox();
    const to = { x: frame.x - 160, y: from.y };
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    for (let i = 1; i <= 12; i++) await page.mouse.move(from.x + ((to.x - from.x) * i) / 12, from.y);
    await page.getByRole('status').filter({ hasText: 'Move out of group' }).waitFor();
    await page.mouse.up();
    await waitUntil(async () => (await stored(lead.id)).parentCardId === null, 'Lead out of the group', { every: 50 });
    assert.equal((await stored(lead.id)).parentCardId, null, 'Lead left the group');
    await undoReady('Move out of group');
    const moved = await stored(follower.id);
    assert.deepEqual([moved.posX, moved.posY], [618, 360], 'the child is stored at its canvas place');
    const followerAfter = await settledCentre(node('Follower'));
    assert.ok(Math.abs(followerAfter.x - followerBefore.x) < 2 && Math.abs(followerAfter.y - followerBefore.y) < 2,
      `the child stays where it stood: ${JSON.stringify([followerBefore, followerAfter])}`);
    await shot('map-moved-out-of-group');

    await undoButton().click();
    await waitUntil(async () => (await stored(lead.id)).parentCardId === group.id, 'Lead back in the group', { every: 50 });
    assert.equal((await stored(lead.id)).parentCardId, group.id, 'undo puts Lead back in the group');
    const back = await stored(follower.id);
    assert.deepEqual([back.posX, back.posY], [18, 260], 'undo puts the child\'s pair back');
  });
});
