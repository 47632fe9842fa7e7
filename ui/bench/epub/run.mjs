// EPUB view benchmark: open to first painted section and next-page time on a generated book of 200
// chapters with images, the reader's book view against the renderer's own element (no cleaning, no
// styling), measured in the same run, interleaved. KESTROVAN_BENCH_SHORT=1 for the short run.
//   node ui/bench/epub/run.mjs   (from the repository root; writes epub_bench.json to the artifacts)
import { execFileSync } from 'node:child_process';
import { createReadStream, existsSync, mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildChapteredEpub } from '../../../e2e/browser/fixtures/epubBooks.mjs';
import { ratioVerdict } from '../../../e2e/bench/verdict.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const ui = resolve(here, '../..');
const require = createRequire(join(ui, 'package.json'));
const { chromium } = require('playwright-core');

const short = process.env.KESTROVAN_BENCH_SHORT === '1';
const rounds = short ? 3 : 8;
const turns = short ? 6 : 20;
const artifacts = process.env.KESTROVAN_ARTIFACTS ?? resolve(ui, '../build/artifacts');
const TARGET = 1.3;

const work = mkdtempSync(join(tmpdir(), 'kestrovan-epub-bench-'));
const pageDir = join(work, 'page');
const book = join(work, 'large.epub');
writeFileSync(book, buildChapteredEpub({ title: 'Large Book', chapters: 200, paragraphs: 14 }));
execFileSync(join(ui, 'node_modules/.bin/vite'), ['build', '--config', join(here, 'vite.config.ts')], {
  cwd: ui,
  env: { ...process.env, KESTROVAN_EPUB_BENCH_OUT: pageDir },
  stdio: ['ignore', 'ignore', 'inherit'],
});

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.epub': 'application/epub+zip' };
const server = createServer((req, res) => {
  const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
  const file = path.startsWith('/asset/') ? path.slice('/asset'.length) : join(pageDir, path === '/' ? 'index.html' : path);
  if (!existsSync(file) || !statSync(file).isFile() || (!file.startsWith(pageDir) && file !== book)) {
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

async function once(mode) {
  const page = await browser.newPage({ viewport: { width: 900, height: 700 } });
  if (process.env.KESTROVAN_BENCH_DEBUG) page.on('console', (m) => console.log(mode, m.text())).on('pageerror', (e) => console.log(mode, String(e)));
  try {
    await page.goto(`${origin}/index.html?mode=${mode}&turns=${turns}${process.env.KESTROVAN_BENCH_DEBUG ? '&debug' : ''}&file=${encodeURIComponent(book)}`);
    await page.waitForFunction(() => window.__bench !== undefined, null, { timeout: 60_000 });
    const result = await page.evaluate(() => window.__bench);
    if (result.error) throw new Error(`${mode}: ${result.error}`);
    return result;
  } finally {
    await page.close();
  }
}

const samples = { ours: { open: [], page: [] }, bare: { open: [], page: [] } };
try {
  await once('bare'); // warm the disk cache and the compiler for both
  for (let r = 0; r < rounds; r++) {
    for (const mode of r % 2 ? ['bare', 'ours'] : ['ours', 'bare']) {
      const { openMs, pageMs } = await once(mode);
      samples[mode].open.push(openMs);
      samples[mode].page.push(...pageMs);
    }
  }
} finally {
  await browser.close();
  server.close();
}

const figures = {};
for (const mode of ['ours', 'bare']) figures[mode] = { openMs: median(samples[mode].open), pageMs: median(samples[mode].page) };
const ratios = { open: figures.ours.openMs / figures.bare.openMs, page: figures.ours.pageMs / figures.bare.pageMs };
const report = { chapters: 200, rounds, turns, figures, ratios, target: TARGET };
mkdirSync(artifacts, { recursive: true });
writeFileSync(join(artifacts, 'epub_bench.json'), JSON.stringify(report, null, 2));
rmSync(work, { recursive: true, force: true });
const f = (x) => x.toFixed(1);
console.log(`epub open to first section: ours ${f(figures.ours.openMs)} ms, renderer alone ${f(figures.bare.openMs)} ms (x${ratios.open.toFixed(2)})`);
console.log(`epub next page:             ours ${f(figures.ours.pageMs)} ms, renderer alone ${f(figures.bare.pageMs)} ms (x${ratios.page.toFixed(2)})`);
const over = Object.entries(ratios).filter(([, r]) => r > TARGET);
if (over.length > 0) console.log(`epub benchmark: over the ${TARGET}x target for ${over.map(([k]) => k).join(', ')}`);
ratioVerdict('EPUB open to first section', ratios.open, TARGET);
ratioVerdict('EPUB next page', ratios.page, TARGET);
