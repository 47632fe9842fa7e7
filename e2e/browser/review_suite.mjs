// Browser suite of the Review screen against the real core: a tag deck reviewed with keys and
// clicks, undo, edit and suspend, the stored states read back, and a failed due list.
// Started by run.sh on its own fresh data directory, with KESTROVAN_URL, KESTROVAN_TOKEN and
// KESTROVAN_ARTIFACTS.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { after, before, describe, it } from 'node:test';
import { callRaw, close, launch, open, shot } from './harness.mjs';

const require = createRequire(new URL('../../ui/package.json', import.meta.url));
const { fsrs, default_w } = require('ts-fsrs');

const DAY = 86_400_000;
const DECK = 'biology';
const CARDS = 12;

let page;
let session;
const setup = { cards: [] };
const sent = [];
const reverts = [];

async function call(command, args = {}) {
  const answer = await callRaw(command, args);
  if (answer.status !== 200) throw new Error(`${command}: ${answer.status} ${JSON.stringify(answer.body)}`);
  return answer.body;
}

// The same schedule the front end uses, from the library itself.
const scheduler = fsrs({ request_retention: 0.9, maximum_interval: 36_500, w: [...default_w], enable_fuzz: false, enable_short_term: false });

function expectedOutcome(before, moment, rating) {
  const last = before.lastReview;
  const card = {
    due: new Date(before.due),
    stability: before.stability,
    difficulty: before.difficulty,
    elapsed_days: last === null ? 0 : Math.max(0, (moment - last) / DAY),
    scheduled_days: last === null ? 0 : Math.max(0, (before.due - last) / DAY),
    learning_steps: 0,
    reps: before.reps,
    lapses: before.lapses,
    state: before.state,
    last_review: last === null ? undefined : new Date(last),
  };
  const { card: next } = scheduler.next(card, moment, rating);
  return { state: next.state, due: next.due.getTime(), stability: next.stability, difficulty: next.difficulty, reps: next.reps, lapses: next.lapses };
}

const titleOnScreen = () => page.locator('.review-card .review-title').textContent();
const left = async () => Number((await page.getByText(/^Left \d+$/).textContent()).slice(5));
const reveal = () => page.getByRole('button', { name: 'Press Space or click to reveal' });
const ratingButton = (label) => page.getByRole('group', { name: 'Rate this card' }).getByRole('button', { name: new RegExp(`^${label}`) });
const titleOf = (id) => setup.cards.find((c) => c.id === id)?.displayTitle;
const cardByTitle = (title) => setup.cards.find((c) => c.displayTitle === title);

/** Waits until the card under review is not `title` any more, and returns the new title. */
async function nextCard(title) {
  await page.waitForFunction((t) => document.querySelector('.review-card .review-title')?.textContent !== t, title);
  return page.locator('.review-card .review-title').count().then((n) => (n ? titleOnScreen() : null));
}

before(async () => {
  session = await launch('/library');
  page = session.page;
  page.on('request', (request) => {
    if (request.url().endsWith('/ipc/apply_review')) sent.push({ at: Date.now(), ...request.postDataJSON() });
    if (request.url().endsWith('/ipc/revert_review')) reverts.push(request.postDataJSON());
  });
  const notebook = await call('create_notebook', { title: 'Cell Biology' });
  setup.notebook = notebook;
  for (let i = 0; i < CARDS; i += 1) {
    const card = await call('create_excerpt', {
      notebookId: notebook.id,
      displayTitle: `Card ${String(i + 1).padStart(2, '0')}`,
      noteMd: i % 3 === 0 ? 'Name the **organelle** and its job.' : null,
      excerptText: `Excerpt number ${i + 1}. Mitochondria turn nutrients into usable energy for the cell.`,
      color: ['yellow', 'blue', 'green', 'coral'][i % 4],
    });
    setup.cards.push(card);
    await call('tag_card', { cardId: card.id, name: DECK });
  }
  setup.before = Object.fromEntries(await Promise.all(setup.cards.map(async (c) => [c.id, await call('get_review_state', { cardId: c.id })])));
});

after(close);

describe('review', () => {
  it('the start screen counts the deck and draws the week', async () => {
    await open('/review');
    await page.getByRole('heading', { level: 1, name: 'Review' }).waitFor();
    await page.getByText(`${CARDS} ready to review`).waitFor();
    await page.getByRole('list', { name: 'Due per day' }).waitFor();
    assert.equal(await page.getByRole('list', { name: 'Due per day' }).getByRole('listitem').count(), 7);
    await page.getByRole('button', { name: `Cell Biology ${CARDS} due` }).waitFor();
    await page.getByRole('button', { name: new RegExp(`^#${DECK}\\s*${CARDS}$`) }).waitFor();
    await shot('review-start');
    await page.setViewportSize({ width: 900, height: 600 });
    await shot('review-start-900');
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  it('reviews ten cards of the deck with keys and clicks, undoes twice, edits and suspends one', async () => {
    await page.getByRole('button', { name: new RegExp(`^#${DECK}`) }).click();
    await page.getByRole('button', { name: `#${DECK}`, exact: true }).waitFor();
    let title = await titleOnScreen();
    assert.equal(await left(), CARDS);
    const rated = [];
    const undone = [];
    let suspended = null;
    let edited = null;

    while (rated.length - undone.length < 10) {
      const step = rated.length;
      const id = cardByTitle(title)?.id ?? edited?.id;
      if (step === 2 && !edited) {
        await page.keyboard.press('e');
        const field = page.getByRole('textbox', { name: 'Card title' });
        await field.fill('Powerhouse of the');
        // Space and S typed into the field are text, not shortcuts.
        await page.keyboard.type(' cells');
        await shot('review-edit');
        await page.getByRole('button', { name: 'Save', exact: true }).click();
        await page.getByRole('dialog').waitFor({ state: 'hidden' });
        title = 'Powerhouse of the cells';
        await reveal().waitFor();
        assert.equal(await titleOnScreen(), title);
        edited = { id, title };
      }
      if (step === 5 && !suspended) {
        await page.getByRole('button', { name: 'Edit', exact: true }).click();
        await page.getByRole('button', { name: 'Suspend', exact: true }).click();
        suspended = id;
        title = await nextCard(title);
        continue;
      }
      const byKeys = step % 2 === 0;
      if (byKeys) await page.keyboard.press('Space');
      else await reveal().click();
      if (step === 0) await shot('review-revealed');
      const rating = [3, 4, 2, 1][step % 4];
      if (byKeys) await page.keyboard.press(String(rating));
      else await ratingButton(['Again', 'Hard', 'Good', 'Easy'][rating - 1]).click();
      rated.push({ id, rating });
      title = await nextCard(title);

      if (step === 3 || step === 7) {
        if (step === 3) await page.keyboard.press('Control+z');
        else await page.getByRole('button', { name: 'Undo', exact: true }).click();
        const back = rated[rated.length - 1];
        await page.waitForFunction((t) => document.querySelector('.review-card .review-title')?.textContent === t, titleOf(back.id) ?? edited.title);
        title = await titleOnScreen();
        await ratingButton('Good').waitFor();
        undone.push(back);
        assert.equal(await page.getByRole('button', { name: 'Undo', exact: true }).isDisabled(), true);
        // The undone card is rated again, now with Good.
        await ratingButton('Good').click();
        rated.push({ id: back.id, rating: 3 });
        title = await nextCard(title);
      }
    }
    assert.equal(await left(), 1);
    await page.getByText('Session 10').waitFor();
    await shot('review-session');
    await page.setViewportSize({ width: 900, height: 600 });
    await page.keyboard.press('Space');
    await shot('review-session-900');
    await page.setViewportSize({ width: 1280, height: 800 });

    // Stored states: each finally rated card holds what the schedule gives for its last rating.
    const finals = new Map();
    for (const r of rated) finals.set(r.id, r);
    const undoneIds = new Set(undone.map((u) => u.id));
    assert.equal(finals.size, 10);
    assert.equal(sent.length, 12);
    for (const [id, r] of finals) {
      const request = [...sent].reverse().find((s) => s.cardId === id);
      assert.equal(request.outcome.rating, r.rating);
      const moment = Date.parse(JSON.parse(request.outcome.fsrsLog).review);
      const want = expectedOutcome(setup.before[id], moment, r.rating);
      assert.deepEqual(request.outcome, { ...request.outcome, ...want }, `sent outcome of ${titleOf(id)}`);
      const state = await call('get_review_state', { cardId: id });
      assert.deepEqual({ ...state, lastReview: null }, { cardId: id, ...want, lastReview: null, suspended: false }, `stored state of ${titleOf(id)}`);
      assert.ok(Math.abs(state.lastReview - request.at) < 60_000, 'last review set to the moment of rating');
      assert.ok(state.due - moment >= DAY, 'whole days, at least one');
    }
    // An undone rating left no trace: the undone cards were re-rated, so exactly one log per card.
    assert.equal(undoneIds.size, 2);
    const stats = await call('review_stats');
    assert.equal(stats.reviewedToday, 10);

    assert.equal((await call('get_review_state', { cardId: suspended })).suspended, true);
    const due = await call('list_due_cards', { notebookId: null, tagId: null });
    assert.deepEqual(due.map((d) => d.card.id), setup.cards.map((c) => c.id).filter((cid) => !finals.has(cid) && cid !== suspended));
    const cards = await call('list_cards', { notebookId: setup.notebook.id });
    assert.equal(cards.find((c) => c.id === edited.id).displayTitle, 'Powerhouse of the cells');
  });

  it('undo restores the exact stored state and removes the log', async () => {
    const beforeRating = await call('get_review_state', { cardId: (await call('list_due_cards', {}))[0].card.id });
    await page.keyboard.press('1');
    await page.getByText('Session done — 11 cards reviewed').waitFor();
    await shot('review-finished');
    await page.getByRole('button', { name: 'Undo last rating' }).click();
    await ratingButton('Again').waitFor();
    assert.deepEqual(await call('get_review_state', { cardId: beforeRating.cardId }), beforeRating);
    assert.equal((await call('review_stats')).reviewedToday, 10);
  });

  it('the start screen shows fresh counts after the session', async () => {
    await page.getByRole('button', { name: `#${DECK}`, exact: true }).click();
    await page.getByText('1 ready to review').waitFor();
    await page.getByRole('button', { name: 'Cell Biology 1 due' }).waitFor();
    await page.getByRole('button', { name: new RegExp(`^#${DECK}\\s*1$`) }).waitFor();
  });

  it('a failed due list shows its error with Retry and Back to review', async () => {
    await page.route('**/ipc/list_due_cards', (route) =>
      route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify('database is locked') }),
    );
    await page.getByRole('button', { name: 'Start all' }).click();
    const alert = page.getByRole('alert').filter({ hasText: 'database is locked' });
    await alert.waitFor();
    await shot('review-due-failed');
    await page.setViewportSize({ width: 900, height: 600 });
    await shot('review-due-failed-900');
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.unroute('**/ipc/list_due_cards');
    await alert.getByRole('button', { name: 'Retry' }).click();
    await reveal().waitFor();
    await page.route('**/ipc/list_due_cards', (route) => route.fulfill({ status: 400, contentType: 'application/json', body: '"gone"' }));
    await page.getByRole('button', { name: 'All notebooks' }).click();
    await page.getByRole('button', { name: 'Start all' }).click();
    await page.getByRole('alert').getByRole('button', { name: 'Back to review' }).click();
    await page.getByRole('heading', { level: 1, name: 'Review' }).waitFor();
    await page.unroute('**/ipc/list_due_cards');
  });

  it('rates and undoes quickly: a double press rates once, Ctrl+Z during a save is refused, Later keeps the keys', async () => {
    const QUICK = 'quick';
    const quick = [];
    for (let i = 0; i < 4; i += 1) {
      const card = await call('create_excerpt', {
        notebookId: setup.notebook.id,
        displayTitle: `Quick ${i + 1}`,
        excerptText: `Quick excerpt ${i + 1} about ribosomes.`,
        color: 'blue',
      });
      await call('tag_card', { cardId: card.id, name: QUICK });
      quick.push(card);
    }
    const before = Object.fromEntries(await Promise.all(quick.map(async (c) => [c.id, await call('get_review_state', { cardId: c.id })])));
    const loggedBefore = (await call('review_stats')).reviewedToday;
    const idOf = (title) => quick.find((c) => c.displayTitle === title).id;
    const sentFrom = sent.length;
    const revertsFrom = reverts.length;
    const ratingsOf = (id) => sent.slice(sentFrom).filter((s) => s.cardId === id);
    // Every rating takes a while to save, so the keys below land while it is under way.
    await page.route('**/ipc/apply_review', async (route) => {
      await new Promise((r) => setTimeout(r, 400));
      await route.continue();
    });
    try {
      await open('/review');
      await page.getByRole('button', { name: new RegExp(`^#${QUICK}`) }).click();
      await page.getByRole('button', { name: `#${QUICK}`, exact: true }).waitFor();
      const final = new Map();

      // A double press of a digit, then Ctrl+Z while that rating saves.
      let title = await titleOnScreen();
      await page.keyboard.press('Space');
      await page.keyboard.press('3');
      await page.keyboard.press('3');
      await page.keyboard.press('Control+z');
      title = await nextCard(title);
      final.set(idOf('Quick 1'), 3);
      assert.equal(reverts.length, revertsFrom, 'no undo while the rating saved');
      assert.equal(ratingsOf(idOf('Quick 1')).length, 1);

      // A double-click on a rating button, then Ctrl+Z at once: refused; once saved, Ctrl+Z takes back that card.
      const second = title;
      await reveal().click();
      await ratingButton('Hard').dblclick();
      await page.keyboard.press('Control+z');
      title = await nextCard(title);
      assert.equal(ratingsOf(idOf(second)).length, 1);
      assert.equal(reverts.length, revertsFrom);
      await page.getByRole('button', { name: 'Undo', exact: true }).waitFor({ state: 'visible' });
      await page.waitForFunction(() => !document.querySelector('.review-tools button')?.disabled);
      await page.keyboard.press('Control+z');
      await page.waitForFunction((t) => document.querySelector('.review-card .review-title')?.textContent === t, second);
      assert.deepEqual(reverts.slice(revertsFrom).map((r) => r.cardId), [idOf(second)]);
      await ratingButton('Easy').click();
      final.set(idOf(second), 4);
      title = await nextCard(second);

      // Later by a click, then Space and a digit still reach the screen.
      await page.getByRole('button', { name: 'Later', exact: true }).click();
      title = await nextCard(title);
      await page.keyboard.press('Space');
      await ratingButton('Again').waitFor();
      await shot('review-after-later');
      await page.setViewportSize({ width: 900, height: 600 });
      await shot('review-after-later-900');
      await page.setViewportSize({ width: 1280, height: 800 });
      await page.keyboard.press('1');
      final.set(idOf(title), 1);
      title = await nextCard(title);

      // The one card left: Later only restarts its timing; it is rated from the moment it appeared.
      const shownAt = Date.now();
      await page.keyboard.press('s');
      await page.keyboard.press('Space');
      await page.keyboard.press('3');
      final.set(idOf(title), 3);
      await page.getByText('Session done — 4 cards reviewed').waitFor();
      const lastRating = ratingsOf(idOf(title)).at(-1);
      assert.ok(Date.parse(JSON.parse(lastRating.outcome.fsrsLog).review) <= shownAt);

      // Leaving drops the undoable rating: Ctrl+Z on the start screen reverts nothing.
      await page.getByRole('button', { name: 'Back to review' }).click();
      await page.getByRole('heading', { level: 1, name: 'Review' }).waitFor();
      await page.keyboard.press('Control+z');
      await page.waitForTimeout(500);
      assert.equal(reverts.length, revertsFrom + 1);

      for (const [id, rating] of final) {
        const request = ratingsOf(id).at(-1);
        assert.equal(request.outcome.rating, rating);
        const moment = Date.parse(JSON.parse(request.outcome.fsrsLog).review);
        const want = expectedOutcome(before[id], moment, rating);
        const state = await call('get_review_state', { cardId: id });
        assert.deepEqual({ ...state, lastReview: null }, { cardId: id, ...want, lastReview: null, suspended: false }, `stored state of ${id}`);
      }
      // One log per card: the undone rating left none.
      assert.equal((await call('review_stats')).reviewedToday, loggedBefore + 4);
      assert.equal(sent.length - sentFrom, 5);
    } finally {
      await page.unroute('**/ipc/apply_review');
    }
  });

  it('raised no page or console errors', () => {
    assert.deepEqual(session.pageErrors, []);
    assert.deepEqual(session.consoleErrors, []);
  });
});
