// PDF viewer benchmark: open to first page painted; page turns one after another as fast as the
// pages come (each timed until the next page is painted: the drawing ahead is a head start, not the
// whole of it); far jumps, until the page is painted and until its text layer is complete too; fast
// wheel flicks, until every page in view is painted; and a long scroll's peak JS heap and live
// canvases. On texlive's source2e.pdf (or the book in KESTROVAN_PDF_BENCH_BOOK), against pdf.js's
// own viewer on the same file in the same run, interleaved round by round. Each row is reported by
// its median, its slowest and the range of its per-round ratios.
//   node e2e/bench/pdf_bench.mjs            full run
//   KESTROVAN_BENCH_SHORT=1 node ...        a few rounds (the test command)
// Results go to $KESTROVAN_ARTIFACTS/pdf_bench.json.
import { execFileSync } from 'node:child_process';
import { existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { artifactsDir, buildHarness, launchBrowser, serve } from '../browser/pdfHarness.mjs';
import { range, ratioVerdict, verdict } from './verdict.mjs';

const short = process.env.KESTROVAN_BENCH_SHORT === '1';
const rounds = short ? 2 : 6;
const turns = short ? 3 : 10;
const jumps = short ? 2 : 4;
const flicks = short ? 2 : 4;
const scrollCount = short ? 40 : 200;
const TARGET = 1.2;
// A pause on a page before a jump or a flick: both viewers draw the pages ahead meanwhile.
const READING_PAUSE_MS = 400;
// A flick: this many pages in this many frames (about 0.6 s at 60 Hz), slowing as it goes.
const FLICK_PAGES = 8;
const FLICK_FRAMES = 36;

// A row where both viewers take less than a frame is judged by the frame: there the ratio is noise.
const FRAME_MS = 1000 / 60;

/** source2e.pdf, or the book named by KESTROVAN_PDF_BENCH_BOOK (a heavier one, such as the notation
 * reference of lilypond-doc-pdf, for a full run). */
function findBook() {
  const chosen = process.env.KESTROVAN_PDF_BENCH_BOOK;
  if (chosen) {
    if (!existsSync(chosen)) throw new Error(`${chosen} not found`);
    return chosen;
  }
  const listed = execFileSync('dpkg', ['-L', 'texlive-latex-base-doc'], { encoding: 'utf8' }).split('\n');
  const path = listed.find((line) => line.endsWith('/source2e.pdf'));
  if (!path || !existsSync(path)) throw new Error('source2e.pdf not found: install texlive-latex-base-doc (scripts/setup.sh)');
  return path;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// test.sh builds the page once for the viewer checks and this benchmark.
if (!process.env.KESTROVAN_HARNESS_BUILT) buildHarness();
const book = findBook();
const server = await serve({ 'book.pdf': book });
const browser = await launchBrowser();
const url = '/files/book.pdf';
const kinds = { viewer: 'openViewer', yardstick: 'openYardstick' };
const ROWS = ['open', 'turn', 'jump', 'jump with text', 'flick'];
const newSamples = () => Object.fromEntries(ROWS.map((row) => [row, []]));
const samples = { viewer: newSamples(), yardstick: newSamples() };
// Each round's median per row, for the per-round ratios.
const perRound = { viewer: newSamples(), yardstick: newSamples() };
const fetched = { viewer: [], yardstick: [] };

async function measureOpenAndTurns(kind) {
  const page = await browser.open(server.base);
  server.served['book.pdf'] = 0;
  const opened = await page.evaluate(([open, u]) => window.harness[open](u), [kinds[kind], url]);
  fetched[kind].push(server.served['book.pdf']);
  const round = newSamples();
  round.open.push(opened.firstPaint);
  // Page on through the body of the book, each turn as soon as the page before it is fully drawn,
  // as a skimming reader holding the page key does.
  const start = 40;
  await page.evaluate((p) => window.harness.turn(p), start);
  for (let p = start + 1; p <= start + turns; p++) round.turn.push((await page.evaluate((n) => window.harness.turn(n), p)).painted);
  // Far jumps, as from the page field, the contents or a card: the first two thirds into the book
  // (page 620 of 930), then back and forth to pages far from any drawn one.
  for (const target of farPages(opened.pages, start + turns)) {
    await page.waitForTimeout(READING_PAUSE_MS);
    const jumped = await page.evaluate((n) => window.harness.turn(n), target);
    round.jump.push(jumped.painted);
    round['jump with text'].push(jumped.drawn);
  }
  // Flicks of the wheel on from the last jump's page.
  for (let i = 0; i < flicks; i++) {
    await page.waitForTimeout(READING_PAUSE_MS);
    round.flick.push(await page.evaluate(([p, f]) => window.harness.flick(p, f), [FLICK_PAGES, FLICK_FRAMES]));
  }
  await page.close();
  for (const row of ROWS) {
    samples[kind][row].push(...round[row]);
    perRound[kind][row].push(median(round[row]));
  }
  return opened.pages;
}

/** `jumps` pages far from `from` and from each other: two thirds in, then alternately nearer the
 * start and nearer the end. */
function farPages(count, from) {
  const fractions = [2 / 3, 0.3, 0.9, 0.15, 0.8, 0.45].slice(0, jumps);
  return fractions.map((f) => Math.min(count, Math.max(from + 50, Math.round(count * f))));
}

let pageCount = 0;
for (let round = 0; round < rounds; round++) {
  // Alternate who goes first so neither always meets a warmer machine.
  const order = round % 2 ? ['viewer', 'yardstick'] : ['yardstick', 'viewer'];
  for (const kind of order) pageCount = await measureOpenAndTurns(kind);
}

async function measureScroll(kind) {
  const page = await browser.open(server.base);
  await page.evaluate(([open, u]) => window.harness[open](u), [kinds[kind], url]);
  const result = await page.evaluate((n) => window.harness.scrollPages(n), scrollCount);
  await page.close();
  return result;
}
const scroll = { yardstick: await measureScroll('yardstick'), viewer: await measureScroll('viewer') };

await browser.close();
await server.close();
if (browser.errors.length) throw new Error(`page errors: ${browser.errors.join('; ')}`);

const figure = (kind, what) => median(samples[kind][what]);
const slowest = (kind, what) => Math.max(...samples[kind][what]);
const rows = ROWS.map((what) => {
  const ours = figure('viewer', what);
  const yard = figure('yardstick', what);
  const rounds = perRound.viewer[what].map((v, i) => v / perRound.yardstick[what][i]);
  return { what, ours, yardstick: yard, ratio: ours / yard, rounds, slowest: { ours: slowest('viewer', what), yardstick: slowest('yardstick', what) } };
});
const result = {
  book,
  pageCount,
  short,
  rounds,
  turnsPerRound: turns,
  jumpsPerRound: jumps,
  flicksPerRound: flicks,
  flick: { pages: FLICK_PAGES, frames: FLICK_FRAMES },
  readingPauseMs: READING_PAUSE_MS,
  target: TARGET,
  medians: rows,
  samples,
  bytesFetchedToFirstPage: { viewer: median(fetched.viewer), yardstick: median(fetched.yardstick) },
  scroll: { pages: scrollCount, ...scroll },
};
writeFileSync(join(artifactsDir(), 'pdf_bench.json'), JSON.stringify(result, null, 2));

const ms = (v) => `${v.toFixed(1)} ms`;
console.log(`PDF viewer on ${book} (${pageCount} pages), ${rounds} rounds, medians; yardstick: pdf.js PDFViewer`);
// A row where both take less than a frame is judged by the frame: a person cannot see the ratio.
const inFrame = (r) => r.ours < FRAME_MS && r.yardstick < FRAME_MS;
for (const r of rows) {
  const mark = inFrame(r) ? `within: both under a frame of ${FRAME_MS.toFixed(1)} ms, not` : r.ratio <= TARGET ? 'within' : 'OVER';
  console.log(
    `  ${r.what.padEnd(14)} ours ${ms(r.ours).padStart(10)}  yardstick ${ms(r.yardstick).padStart(10)}  ratio ${r.ratio.toFixed(2)} [${range(r.rounds, 2)}] (${mark} ${TARGET}x)` +
      `  slowest: ours ${ms(r.slowest.ours)}, yardstick ${ms(r.slowest.yardstick)}`,
  );
}
for (const r of rows) {
  if (inFrame(r)) verdict(`PDF ${r.what}`, ms(r.ours), `< ${ms(FRAME_MS)}, both under a frame`, true);
  else ratioVerdict(`PDF ${r.what}`, r.ratio, TARGET);
}
const mb = (v) => `${(v / 2 ** 20).toFixed(1)} MB`;
console.log(`  bytes fetched to the first page: ours ${mb(result.bytesFetchedToFirstPage.viewer)} of ${mb(Number(execFileSync('stat', ['-c', '%s', book], { encoding: 'utf8' })))}`);
for (const kind of ['viewer', 'yardstick']) {
  const s = scroll[kind];
  console.log(
    `  scroll ${scrollCount} pages (${kind === 'viewer' ? 'ours' : 'yardstick'}): peak JS heap ${mb(s.peakHeap)}, peak live canvases ${s.peakCanvases}, peak canvas pixels ${(s.peakPixels / 1e6).toFixed(1)} M, reached page ${s.reachedPage}`,
  );
}
