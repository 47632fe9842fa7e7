// Find benchmark in Chromium against the real core (not a test: it prints figures and fails only
// when a screen breaks). source2e.pdf (1,221 pages) is imported and opened; once the core has indexed
// it, its find panel is typed into (the yardstick: a find right after the first opening, when the
// reader holds every page text it just read). Then the book is opened again, in the same page and
// in a page loaded afresh (the app started again), and its first find is timed beside the
// yardstick of the same run: goal 1.5x, with the same count, the same results and the same words
// marked on the page when the last result is chosen. Read aloud started on a far page is timed the
// same way, from the press of its button to its first spoken sentence marked on the page, each
// reader having read aloud once before where it opened and then gone to the far page, and the book
// just opened reading as many times as the one opened again. While a find runs and once its
// results show, the page runs no animation and its text layers are not touched: a `verdict:` line
// each.
// Started by run.sh like a suite: KESTROVAN_RUN_ONLY=find_bench.mjs e2e/browser/run.sh SERVER DIST
// (KESTROVAN_BENCH_SHORT=1: one round of each).
import { existsSync } from 'node:fs';
import { call, close, launch } from './harness.mjs';
import { range, ratioVerdict, verdict } from '../bench/verdict.mjs';

const short = process.env.KESTROVAN_BENCH_SHORT === '1';
const ROUNDS = short ? 1 : 3;
const TARGET = 1.5;
const BOOK = '/usr/share/doc/texlive-doc/latex/base/source2e.pdf';
// 143 matches in source2e, spread over the whole book.
const QUERY = 'NFSS';
// Read aloud starts here: far from the first page, so its text is not among those drawn first.
const READ_FROM = 800;
// How long the page is watched once the results show.
const REST_MS = 2000;
// Read aloud is started once the page has run no long task for this long (waiting at most
// QUIET_WAIT_MS): the pages around a page jumped to are drawn for hundreds of ms after its text
// shows, and a press or a mark that lands in that drawing waits for it, on either side by chance.
const QUIET_MS = 500;
const QUIET_WAIT_MS = 10_000;

/** In-app navigation, as the user moves between screens: no reload. */
const go = (page, route) => page.evaluate((r) => (location.hash = `#${r}`), route);

async function openBook(page, doc) {
  await go(page, `/document/${doc.id}`);
  await page.locator(`.reader-pane[data-document-id="${doc.id}"]`).waitFor({ timeout: 60_000 });
  await page.locator('.pdf-page .textLayer span').first().waitFor({ timeout: 60_000 });
}

/**
 * Waits until the page has run no task of 50 ms or more for QUIET_MS (at most QUIET_WAIT_MS): the
 * pages around the one shown are drawn by then.
 */
async function untilAtRest(page) {
  await page.evaluate(
    ({ quietMs, waitMs }) =>
      new Promise((done) => {
        const end = performance.now() + waitMs;
        let last = performance.now();
        const observer = new PerformanceObserver((list) => {
          for (const e of list.getEntries()) last = Math.max(last, e.startTime + e.duration);
        });
        observer.observe({ type: 'longtask' });
        const check = () => {
          const now = performance.now();
          if (now - last >= quietMs || now >= end) {
            observer.disconnect();
            done();
          } else setTimeout(check, 50);
        };
        setTimeout(check, quietMs);
      }),
    { quietMs: QUIET_MS, waitMs: QUIET_WAIT_MS },
  );
}

/** Types a page number into the page field and Enter, and waits for that page's text. */
async function jumpTo(page, n) {
  await page.getByRole('textbox', { name: /^Page \d+ of \d+/ }).click();
  await page.keyboard.type(String(n));
  await page.keyboard.press('Enter');
  await page.locator(`.pdf-page[data-page="${n}"] .textLayer span`).first().waitFor({ timeout: 60_000 });
}

async function closeBook(page) {
  await go(page, '/library');
  await page.locator('.library-card').first().waitFor();
}

async function untilIndexed(page, doc) {
  for (let i = 0; i < 600 && !(await call('is_document_indexed', { documentId: doc.id })); i++) await page.waitForTimeout(250);
  if (!(await call('is_document_indexed', { documentId: doc.id }))) throw new Error(`${doc.title} was not indexed`);
}

/**
 * Opens the find tab, types the query key by key and waits for the count. Read in the page: the
 * milliseconds from the last key to the count shown (the panel's pause for typing included), the
 * count, every result's text, and what ran meanwhile: animations seen while the search ran and
 * changes to the text layers from the first key on. Then watches the page at rest for REST_MS.
 */
async function find(page) {
  await page.getByRole('button', { name: 'Find in document', exact: true }).click();
  const field = page.locator('input[type="search"][aria-label="Find in document"]');
  await field.waitFor();
  await field.evaluate((input, query) => {
    const watch = { layerChanges: 0, animations: new Set() };
    window.__watch = watch;
    // Layers complete when the find began: a page still drawing builds its own.
    const atRest = new Set(document.querySelectorAll('.textLayer:has(> .endOfContent)'));
    new MutationObserver((changes) => {
      for (const c of changes) {
        const node = c.target instanceof Element ? c.target : c.target.parentElement;
        if (atRest.has(node?.closest('.textLayer'))) watch.layerChanges += 1;
      }
    }).observe(document.querySelector('.pdf-viewer'), { subtree: true, childList: true, attributes: true, characterData: true });
    const sample = () => {
      for (const a of document.getAnimations()) if (a.playState === 'running') watch.animations.add(a.animationName ?? a.transitionProperty ?? a.constructor.name);
    };
    window.__find = new Promise((resolve) => {
      let typed = 0;
      let timer = 0;
      input.addEventListener('input', () => {
        typed = performance.now();
        timer ||= setInterval(sample, 20);
      });
      // The count of the whole query: on a loaded machine a pause between two keys can outlast the
      // panel's wait, and the count of the query so far shows while the whole one is searched.
      const seen = () => {
        const count = document.querySelector('.find-count');
        if (!count || !/^\d+ match(es)?$/.test(count.textContent ?? '')) return;
        if (input.value !== query || document.querySelector('[aria-label="Searching"]')) return;
        observer.disconnect();
        clearInterval(timer);
        resolve({ ms: performance.now() - typed, count: count.textContent, results: [...document.querySelectorAll('.find-result')].map((r) => r.textContent) });
      };
      const observer = new MutationObserver(seen);
      observer.observe(document.body, { childList: true, subtree: true, characterData: true });
    });
  }, QUERY);
  await page.keyboard.type(QUERY);
  const found = await page.evaluate(() => window.__find);
  const during = await page.evaluate(() => ({ layerChanges: window.__watch.layerChanges, animations: [...window.__watch.animations] }));
  const rest = await page.evaluate(async (ms) => {
    const watch = window.__watch;
    const changes = watch.layerChanges;
    watch.animations.clear();
    const end = performance.now() + ms;
    while (performance.now() < end) {
      for (const a of document.getAnimations()) if (a.playState === 'running') watch.animations.add(a.animationName ?? a.transitionProperty ?? a.constructor.name);
      await new Promise((done) => setTimeout(done, 50));
    }
    return { layerChanges: watch.layerChanges - changes, animations: [...watch.animations] };
  }, REST_MS);
  return { ...found, during, rest };
}

/** Chooses the last result and reads the words marked on its page. */
async function chooseLast(page) {
  await page.locator('.find-result').last().click();
  const marked = await page.waitForFunction(
    () => {
      const range = [...(CSS.highlights.get('search-flash') ?? [])][0];
      const page = range?.commonAncestorContainer.parentElement?.closest('[data-page]');
      return page && { page: page.dataset.page, words: range.toString() };
    },
    null,
    { timeout: 60_000 },
  );
  return marked.jsonValue();
}

/**
 * Read aloud from the page shown, once the page is at rest, to the first frame that shows its first
 * sentence marked on the page, looked for in every frame by the page itself (the driver's own
 * polling can miss hundreds of ms of frames on a loaded machine): ms from the press of the button
 * (its pointer-down's time stamp, taken as the input reaches the page), the ms from the driver's
 * click call beside it (which adds the driver's checks that the button stands still and can be
 * hit, round trips that wait for frames), and the sentence.
 */
async function readAloud(page) {
  await untilAtRest(page);
  const started = await page.evaluate((limitMs) => {
    window.__pressed = new Promise((resolve) => addEventListener('pointerdown', (e) => resolve(e.timeStamp), { capture: true, once: true }));
    window.__spoken = new Promise((resolve, reject) => {
      const end = performance.now() + limitMs;
      const look = () => {
        const range = [...(CSS.highlights.get('tts-speaking') ?? [])][0];
        const line = document.querySelector('.read-aloud-line')?.textContent;
        if (range && line) resolve({ at: performance.now(), line, page: range.commonAncestorContainer.parentElement?.closest('[data-page]')?.dataset.page });
        else if (performance.now() > end) reject(new Error('no sentence was marked'));
        else requestAnimationFrame(look);
      };
      requestAnimationFrame(look);
    });
    return performance.now();
  }, 60_000);
  await page.getByRole('button', { name: 'Read aloud', exact: true }).click();
  const { at, line, page: where } = await page.evaluate(() => window.__spoken);
  const pressed = await page.evaluate(() => window.__pressed);
  await page.getByRole('toolbar', { name: 'Read aloud' }).getByRole('button', { name: 'Stop' }).click();
  return { ms: at - pressed, driven: at - started, line, page: where };
}

const ms = (list) => list.map((f) => f.ms.toFixed(0)).join(', ');

/** Where a find opened again differs from the first: its count and first differing result. */
function printDifference(first, run) {
  if (run.count !== first.count) console.log(`  opened again${run.fresh ? ' (fresh page)' : ''}: ${run.count} against ${first.count}`);
  const i = run.results.findIndex((r, k) => r !== first.results[k]);
  if (i >= 0) console.log(`  result ${i + 1}: ${JSON.stringify(first.results[i])}; opened again: ${JSON.stringify(run.results[i])}`);
}
const same = (a, b) => a.count === b.count && a.results.join('\n') === b.results.join('\n');

function ratioRow(row, yardsticks, runs, alike) {
  const sorted = yardsticks.map((f) => f.ms).sort((a, b) => a - b);
  const yardstick = sorted[Math.floor(sorted.length / 2)];
  const ratios = runs.map((f) => f.ms / yardstick);
  console.log(`  ${row}: yardstick ${ms(yardsticks)} ms; opened again ${ms(runs)} ms; ratio [${range(ratios, 2)}]x; results ${alike ? 'the same' : 'DIFFERENT'}`);
  if (alike) ratioVerdict(row, Math.max(...ratios), TARGET);
  else verdict(row, `${Math.max(...ratios).toFixed(2)}x with other results`, `${TARGET}x`, false);
}

async function main() {
  if (!existsSync(BOOK)) throw new Error(`${BOOK} is missing (scripts/setup.sh installs texlive-latex-base-doc)`);
  const session = await launch('/library');
  const { page } = session;
  try {
    const [outcome] = await call('import_documents', { paths: [BOOK] });
    const doc = outcome.document;
    const first = { finds: [], marks: [], reads: [] };
    const again = { finds: [], marks: [], reads: [] };

    await openBook(page, doc);
    await untilIndexed(page, doc);
    for (let round = 0; round < ROUNDS; round++) {
      first.finds.push(await find(page));
      first.marks.push(await chooseLast(page));
      await page.getByRole('button', { name: 'Close reader sidebar' }).click();
    }
    // Read aloud: the reader of the first opening stays open in this page while the book is opened
    // again in a second page (once before, as this page had opened it, then again in the same page
    // and in that page loaded afresh), and each read of the book opened again is taken right after
    // one of the first opening's (and before the next), so that a busy spell of the machine falls on both. Each reader
    // reads aloud once on the page the book opens on again (so the speech engine has started), and
    // then from the far page, whose drawing the jump away has dropped.
    const opensOn = Number(first.marks.at(-1).page);
    const readFromFar = async (reader) => {
      await reader.bringToFront();
      await jumpTo(reader, opensOn);
      await readAloud(reader);
      await jumpTo(reader, READ_FROM);
      return readAloud(reader);
    };
    const other = await session.context.newPage();
    other.on('pageerror', (error) => session.pageErrors.push(String(error)));
    await other.goto(page.url().replace(/#.*$/, '#/library'));
    await other.locator('.library-card').first().waitFor();
    await openBook(other, doc);
    await closeBook(other);
    for (let round = 0; round < ROUNDS; round++) {
      for (const fresh of [false, true]) {
        first.reads.push(await readFromFar(page));
        await other.bringToFront();
        if (fresh) {
          await other.reload();
          await other.locator('.library-card').first().waitFor();
        }
        await openBook(other, doc);
        again.reads.push({ ...(await readFromFar(other)), fresh });
        await closeBook(other);
      }
    }
    await other.close();
    await page.bringToFront();
    await closeBook(page);

    for (let round = 0; round < ROUNDS; round++) {
      // Opened again in the same page, then after the app started again.
      for (const fresh of [false, true]) {
        if (fresh) {
          await page.reload();
          await page.locator('.library-card').first().waitFor();
        }
        await openBook(page, doc);
        again.finds.push({ ...(await find(page)), fresh });
        again.marks.push(await chooseLast(page));
        await closeBook(page);
      }
    }

    const yard = first.finds[0];
    console.log(`find "${QUERY}" in source2e.pdf (${yard.count}), ${ROUNDS} round(s); "opened again" alternates the same page and a page loaded afresh`);
    ratioRow('first find in a PDF opened again, beside a find right after its first opening', first.finds, again.finds, again.finds.every((f) => same(f, yard)));
    for (const f of again.finds) printDifference(yard, f);
    const mark = first.marks[0];
    const marksAlike = again.marks.every((m) => m.page === mark.page && m.words === mark.words);
    console.log(`  last result marked: ${JSON.stringify(mark)}${marksAlike ? '' : `; opened again: ${JSON.stringify(again.marks)}`}`);
    verdict('find marks in a PDF opened again', marksAlike ? 'the same words on the same page' : 'OTHER words', 'the same', marksAlike);
    const read = first.reads[0];
    ratioRow(
      `read aloud from page ${READ_FROM} in a PDF opened again, beside it right after the first opening`,
      first.reads,
      again.reads,
      [...first.reads, ...again.reads].every((r) => r.line === read.line && r.page === read.page),
    );
    const driven = (list) => list.map((r) => r.driven.toFixed(0)).join(', ');
    console.log(`  the same from the driver's click call: yardstick ${driven(first.reads)} ms; opened again ${driven(again.reads)} ms`);

    const all = [...first.finds, ...again.finds];
    const during = all.flatMap((f) => f.during.animations);
    const rest = all.flatMap((f) => f.rest.animations);
    console.log(`  while a find ran: animations [${[...new Set(during)].join(', ')}], text-layer changes [${all.map((f) => f.during.layerChanges).join(', ')}]`);
    console.log(`  ${REST_MS} ms after its results showed: animations [${[...new Set(rest)].join(', ')}], text-layer changes [${all.map((f) => f.rest.layerChanges).join(', ')}]`);
    verdict('animations while a find runs or its results show', `${new Set([...during, ...rest]).size}`, '0', during.length + rest.length === 0);
    const touched = Math.max(...all.map((f) => f.during.layerChanges + f.rest.layerChanges));
    verdict('text-layer changes from typing a find to its results at rest', `${touched}`, '0', touched === 0);
    if (session.pageErrors.length) throw new Error(`page errors: ${session.pageErrors.join('; ')}`);
  } finally {
    await close();
  }
}

await main();
