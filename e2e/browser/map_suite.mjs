// Browser suite of the map canvas against the real core: building by keyboard, dragging, frames,
// links, delete and undo, collapse, tidy, canvas views and zoom limits. Started by run.sh.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { callRaw, close, launch, open, shot } from './harness.mjs';

let page;
let notebook;

async function call(command, args = {}) {
  const answer = await callRaw(command, args);
  assert.equal(answer.status, 200, `${command}: ${JSON.stringify(answer.body)}`);
  return answer.body;
}

const cards = () => call('list_cards', { notebookId: notebook });
const byTitle = async (title) => (await cards()).find((c) => c.displayTitle === title);
const node = (title) => page.locator('.react-flow__node').filter({ has: page.getByText(title, { exact: true }) });
const button = (name) => page.getByRole('button', { name, exact: true });
const menuItem = (name) => page.getByRole('menuitem', { name, exact: true });
const undoButton = () => page.locator('[aria-label^="Undo"]');
const redoButton = () => page.locator('[aria-label^="Redo"]');

/** Waits until the stored cards satisfy `test`. */
async function until(test, what) {
  for (let i = 0; i < 100; i++) {
    if (await test(await cards())) return;
    await page.waitForTimeout(50);
  }
  await shot(`map-failed-${what.replace(/\W+/g, '-')}`);
  assert.fail(`timed out waiting for ${what}: ${JSON.stringify((await cards()).map((c) => [c.displayTitle, c.parentCardId]))}`);
}

async function openMap() {
  await open(`/notebook/${notebook}`);
  await page.locator('.react-flow__renderer').waitFor();
  await page.locator('.react-flow__node').first().waitFor();
}

/** The centre of an element on screen. */
async function centre(locator) {
  const box = await locator.boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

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
});
