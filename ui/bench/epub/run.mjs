// EPUB view benchmark: open to first painted section, next-page time (a turn within a section and a
// turn into the next section, each its own row) and a find over the whole book on a generated book
// of 200 chapters with images, and open of a fixed-layout picture book of 60
// pages, the reader's book view (and its find panel) against the renderer's own element (no
// cleaning, no styling) and its own search, measured in the same run, interleaved.
// KESTROVAN_BENCH_SHORT=1 for the short run.
//   node ui/bench/epub/run.mjs   (from the repository root; writes epub_bench.json to the artifacts)
import { execFileSync } from 'node:child_process';
import { createReadStream, existsSync, mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildChapteredEpub } from '../../../e2e/browser/fixtures/epubBooks.mjs';
import { buildFixedLayoutEpub } from '../../../e2e/browser/fixtures/epubLayouts.mjs';
import { range, ratioVerdict } from '../../../e2e/bench/verdict.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const ui = resolve(here, '../..');
const require = createRequire(join(ui, 'package.json'));
const { chromium } = require('playwright-core');

const short = process.env.KESTROVAN_BENCH_SHORT === '1';
const rounds = short ? 3 : 8;
const turns = short ? 12 : 24;
const artifacts = process.env.KESTROVAN_ARTIFACTS ?? resolve(ui, '../build/artifacts');
const TARGET = 1.3;

const work = mkdtempSync(join(tmpdir(), 'kestrovan-epub-bench-'));
const pageDir = join(work, 'page');
const book = join(work, 'large.epub');
writeFileSync(book, buildChapteredEpub({ title: 'Large Book', chapters: 200, paragraphs: 14 }));
const fixedBook = join(work, 'fixed.epub');
writeFileSync(fixedBook, buildFixedLayoutEpub({ pages: 60 }));
execFileSync(join(ui, 'node_modules/.bin/vite'), ['build', '--config', join(here, 'vite.config.ts')], {
  cwd: ui,
  env: { ...process.env, KESTROVAN_EPUB_BENCH_OUT: pageDir },
  stdio: ['ignore', 'ignore', 'inherit'],
});

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.epub': 'application/epub+zip' };
const server = createServer((req, res) => {
  const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
  const file = path.startsWith('/asset/') ? path.slice('/asset'.length) : join(pageDir, path === '/' ? 'index.html' : path);
  if (!existsSync(file) || !statSync(file).isFile() || (!file.startsWith(pageDir) && file !== book && file !== fixedBook)) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' });
  createReadStream(file).pipe(res);
});
await new Promise((done) => server.listen(0, '127.0.0.1', done));
const origin = `http://127.0.0.1:${server.address().port}`;

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] });
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// A find over the whole book: the reader's find panel, typed into as a person does (timed from the
// panel's search call, after its pause for typing, to the count painted), against the renderer's own
// search run to its end.
const FIND_QUERY = 'Figure 1';

async function find(page, mode) {
  if (mode === 'bare') return page.evaluate((q) => window.__runFind(q), FIND_QUERY);
  await page.waitForFunction(() => window.__findPanel === true, null, { timeout: 30_000 });
  await page.locator('input[type="search"]').waitFor();
  await page.keyboard.type(FIND_QUERY);
  await page.waitForFunction(() => window.__find !== undefined, null, { timeout: 60_000 });
  return page.evaluate(() => window.__find);
}

// Rounds that also time a find (each takes seconds on this book).
const findRounds = short ? 1 : rounds;

async function once(mode, withFind, file = book, pageTurns = turns) {
  const page = await browser.newPage({ viewport: { width: 900, height: 700 } });
  if (process.env.KESTROVAN_BENCH_DEBUG) page.on('console', (m) => console.log(mode, m.text())).on('pageerror', (e) => console.log(mode, String(e)));
  try {
    await page.goto(`${origin}/index.html?mode=${mode}&turns=${pageTurns}${withFind ? '&find' : ''}${process.env.KESTROVAN_BENCH_DEBUG ? '&debug' : ''}&file=${encodeURIComponent(file)}`);
    await page.waitForFunction(() => window.__bench !== undefined, null, { timeout: 60_000 });
    const result = await page.evaluate(() => window.__bench);
    if (result.error) throw new Error(`${mode}: ${result.error}`);
    return { ...result, find: withFind ? await find(page, mode) : null };
  } finally {
    await page.close();
  }
}

// Turns within a section only move the columns; a turn into the next section loads, cleans and
// styles it. Each kind is its own row, so neither hides the other in one median.
const newSamples = () => ({ open: [], page: [], sectionPage: [], sectionPageRounds: [], fixedOpen: [], find: [] });
const samples = { ours: newSamples(), bare: newSamples() };
const counts = { ours: new Set(), bare: new Set() };
try {
  await once('bare', false); // warm the disk cache and the compiler for both
  for (let r = 0; r < rounds; r++) {
    for (const mode of r % 2 ? ['bare', 'ours'] : ['ours', 'bare']) {
      const { openMs, turns: shown, find: found } = await once(mode, r < findRounds);
      samples[mode].open.push(openMs);
      for (const t of shown) samples[mode][t.newSection ? 'sectionPage' : 'page'].push(t.ms);
      const intoSection = shown.filter((t) => t.newSection).map((t) => t.ms);
      if (intoSection.length === 0) throw new Error(`${mode}: no page turn reached the next section`);
      samples[mode].sectionPageRounds.push(median(intoSection));
      samples[mode].fixedOpen.push((await once(mode, false, fixedBook, 0)).openMs);
      if (!found) continue;
      samples[mode].find.push(found.ms);
      counts[mode].add(found.count);
    }
  }
} finally {
  await browser.close();
  server.close();
}

const figures = {};
for (const mode of ['ours', 'bare']) {
  figures[mode] = {
    openMs: median(samples[mode].open),
    pageMs: median(samples[mode].page),
    sectionPageMs: median(samples[mode].sectionPage),
    fixedOpenMs: median(samples[mode].fixedOpen),
    findMs: median(samples[mode].find),
  };
}
const ratios = {
  open: figures.ours.openMs / figures.bare.openMs,
  page: figures.ours.pageMs / figures.bare.pageMs,
  sectionPage: figures.ours.sectionPageMs / figures.bare.sectionPageMs,
  fixedOpen: figures.ours.fixedOpenMs / figures.bare.fixedOpenMs,
  find: figures.ours.findMs / figures.bare.findMs,
};
// Each round's find and turn into the next section beside the renderer's of the same round.
const sectionPageRatios = samples.ours.sectionPageRounds.map((ms, i) => ms / samples.bare.sectionPageRounds[i]);
const findRatios = samples.ours.find.map((ms, i) => ms / samples.bare.find[i]);
const report = { chapters: 200, rounds, turns, figures, ratios, findRatios, findQuery: FIND_QUERY, target: TARGET, sectionPageRatios, samples };
mkdirSync(artifacts, { recursive: true });
writeFileSync(join(artifacts, 'epub_bench.json'), JSON.stringify(report, null, 2));
rmSync(work, { recursive: true, force: true });
const f = (x) => x.toFixed(1);
console.log(`epub open to first section: ours ${f(figures.ours.openMs)} ms, renderer alone ${f(figures.bare.openMs)} ms (x${ratios.open.toFixed(2)})`);
const turnCounts = (kind) => `${samples.ours[kind].length}/${samples.bare[kind].length} turns`;
console.log(`epub next page, same section: ours ${f(figures.ours.pageMs)} ms, renderer alone ${f(figures.bare.pageMs)} ms (x${ratios.page.toFixed(2)}, ${turnCounts('page')})`);
console.log(`epub next page, next section: ours ${f(figures.ours.sectionPageMs)} ms, renderer alone ${f(figures.bare.sectionPageMs)} ms (x${ratios.sectionPage.toFixed(2)}, rounds [${range(sectionPageRatios, 2)}], ${turnCounts('sectionPage')})`);
console.log(`epub fixed-layout open:     ours ${f(figures.ours.fixedOpenMs)} ms, renderer alone ${f(figures.bare.fixedOpenMs)} ms (x${ratios.fixedOpen.toFixed(2)})`);
const findRange = `[${range(findRatios, 2)}]`;
console.log(`epub find "${FIND_QUERY}" (${[...counts.ours].join('/')} matches; renderer ${[...counts.bare].join('/')}): ours ${f(figures.ours.findMs)} ms, renderer alone ${f(figures.bare.findMs)} ms (x${ratios.find.toFixed(2)}, rounds ${findRange})`);
if ([...counts.ours].join() !== [...counts.bare].join()) throw new Error('the find panel and the renderer found different counts');
const over = Object.entries(ratios).filter(([, r]) => r > TARGET);
if (over.length > 0) console.log(`epub benchmark: over the ${TARGET}x target for ${over.map(([k]) => k).join(', ')}`);
ratioVerdict('EPUB open to first section', ratios.open, TARGET);
ratioVerdict('EPUB next page within a section', ratios.page, TARGET);
ratioVerdict('EPUB next page into the next section', ratios.sectionPage, TARGET);
ratioVerdict('EPUB fixed-layout open', ratios.fixedOpen, TARGET);
ratioVerdict('EPUB find', ratios.find, TARGET);
