// Memory soak benchmark in Chromium against the real core (not a test: it prints figures and fails
// only when a screen breaks). A long study session in one page, without a reload: 20 books (6 with
// KESTROVAN_BENCH_SHORT=1), real PDFs and EPUBs, opened and closed in turn, each followed by a round
// of the other screens and notebooks; 200 pages of source2e.pdf (15 short) paged through in the
// middle, then far jumps typed into its page field and zoom steps, with a find in it right after its
// first opening and another each time it is opened again, and its text found on the Search screen;
// the first EPUB searched with its find. The web process's memory after a garbage collection is
// reported after the run beside its level after the first book was opened and closed, the yardstick
// of the same run (goal: at most 1.5 times that level, a `verdict:` line met or MISSED); the find
// row beside the find right after the first opening (target: 1.5x).
// Started by run.sh like a suite: KESTROVAN_RUN_ONLY=soak_bench.mjs e2e/browser/run.sh SERVER DIST
import { copyFileSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { buildChapteredEpub } from './fixtures/epubBooks.mjs';
import { call, close, launch } from './harness.mjs';
import { ratioVerdict } from '../bench/verdict.mjs';

const short = process.env.KESTROVAN_BENCH_SHORT === '1';
const BOOKS = short ? 6 : 20;
const PAGES = short ? 15 : 200;
const TARGET = 1.5;
// The first find in the long book opened again, beside a find right after its first opening.
const FIND_QUERY = 'NFSS';
const FIND_TARGET = 1.5;
const FIND_ROUNDS = short ? 1 : 3;
const detail = process.env.KESTROVAN_SOAK_DETAIL === '1';
// Far jumps typed into the long book's page field, and zoom steps after them.
const LONG_JUMPS = short ? [800, 1200, 300] : [400, 800, 1200, 620, 100, 1000, 300];
const ZOOM_STEPS = short ? ['Zoom in', 'Zoom out'] : ['Zoom in', 'Zoom in', 'Zoom out', 'Zoom out', 'Zoom out', 'Zoom in'];
const EPUB_QUERY = 'Figure';
const LONG_BOOK = '/usr/share/doc/texlive-doc/latex/base/source2e.pdf';
// Real books of several sizes, as a user's library has them; those missing on this machine are skipped.
const PDFS = [
  '/usr/share/doc/texlive-doc/latex/hyperref/hyperref-doc.pdf',
  '/usr/share/doc/texlive-doc/latex/natbib/natbib.pdf',
  '/usr/share/doc/texlive-doc/latex/babel/babel.pdf',
  '/usr/share/doc/texlive-doc/latex/url/url.pdf',
  '/usr/share/doc/texlive-doc/latex/kvoptions/kvoptions.pdf',
  '/usr/share/doc/texlive-doc/latex/oberdiek/oberdiek.pdf',
  '/usr/share/doc/texlive-doc/bibtex/babelbib/babelbib.pdf',
  '/usr/share/doc/texlive-doc/latex/hyperref/slides.pdf',
  '/usr/share/doc/texlive-doc/latex/refcount/refcount.pdf',
  '/usr/share/doc/texlive-doc/latex/firstaid/latex2e-first-aid-for-external-files.pdf',
  '/usr/share/doc/texlive-doc/latex/hyperref/backref.pdf',
  '/usr/share/doc/texlive-doc/latex/auxhook/auxhook.pdf',
  '/usr/share/doc/texlive-doc/latex/stringenc/stringenc.pdf',
  '/usr/share/doc/texlive-doc/latex/atbegshi/atbegshi.pdf',
].filter(existsSync);

const mb = (bytes) => `${(bytes / 2 ** 20).toFixed(1)} MB`;

/** The page's renderer processes: descendants of the browser started on `profile` with --type=renderer. */
function rendererPids(profile) {
  const procs = readdirSync('/proc')
    .filter((name) => /^\d+$/.test(name))
    .map((pid) => {
      try {
        const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
        const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
        return { pid: Number(pid), ppid, cmd: readFileSync(`/proc/${pid}/cmdline`, 'utf8') };
      } catch {
        return null;
      }
    })
    .filter(Boolean);
  const byPid = new Map(procs.map((p) => [p.pid, p]));
  const underBrowser = (p) => {
    for (let q = p; q; q = byPid.get(q.ppid)) if (q.cmd.includes(profile) && !q.cmd.includes('--type=')) return true;
    return false;
  };
  return procs.filter((p) => p.cmd.includes('--type=renderer') && underBrowser(p)).map((p) => p.pid);
}

/** A process's proportional set size: its own pages, and its share of those it shares. */
const pssBytes = (pid) => {
  try {
    const kb = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))?.[1];
    return kb ? Number(kb) * 1024 : 0;
  } catch {
    return 0;
  }
};

/**
 * The page's workers (pdf.js runs in one) through the page's DevTools session: each attached in a
 * session of its own, reached by wrapped messages. `send(method, params)` answers every worker's
 * results, by worker address.
 */
async function pageWorkers(cdp) {
  const workers = new Map();
  const pending = new Map();
  let next = 1;
  cdp.on('Target.attachedToTarget', ({ sessionId, targetInfo }) => {
    if (targetInfo.type === 'worker') workers.set(sessionId, targetInfo.url);
  });
  cdp.on('Target.detachedFromTarget', ({ sessionId }) => workers.delete(sessionId));
  cdp.on('Target.receivedMessageFromTarget', ({ message }) => {
    const reply = JSON.parse(message);
    pending.get(reply.id)?.(reply.result ?? null);
    pending.delete(reply.id);
  });
  await cdp.send('Target.setAutoAttach', { autoAttach: true, waitForDebuggerOnStart: false, flatten: false });
  const sendTo = (sessionId, method, params = {}) =>
    new Promise((resolve) => {
      const id = next++;
      pending.set(id, resolve);
      cdp.send('Target.sendMessageToTarget', { sessionId, message: JSON.stringify({ id, method, params }) }).catch(() => resolve(null));
      setTimeout(() => pending.has(id) && (pending.delete(id), resolve(null)), 10_000);
    });
  return {
    send: async (method, params) => Promise.all([...workers.keys()].map((id) => sendTo(id, method, params))),
  };
}

/**
 * Memory after full collections of the page's heap and its workers' heaps: the page renderer's
 * proportional size, the page's JS heap, the workers' JS heaps and the page's DOM nodes.
 */
async function memory(session, cdp, workers) {
  for (let i = 0; i < 3; i++) {
    await cdp.send('HeapProfiler.collectGarbage');
    await workers.send('HeapProfiler.collectGarbage');
  }
  await session.page.waitForTimeout(500);
  await cdp.send('HeapProfiler.collectGarbage');
  const { metrics } = await cdp.send('Performance.getMetrics');
  const metric = (name) => metrics.find((m) => m.name === name)?.value ?? NaN;
  const workerHeap = (await workers.send('Runtime.getHeapUsage')).reduce((sum, r) => sum + (r?.usedSize ?? 0), 0);
  // The page's renderer is the largest; a spare one stays small and constant.
  const pss = Math.max(0, ...rendererPids(session.profile).map(pssBytes));
  const attached = await session.page.evaluate(() => document.getElementsByTagName('*').length);
  return { pss, heap: metric('JSHeapUsedSize'), workerHeap, nodes: metric('Nodes'), attached };
}

/**
 * The renderer's memory by allocator (Chromium's memory dump: malloc, partition_alloc, blink_gc, v8,
 * cc, skia, discardable, ...), top-level sizes in bytes, for KESTROVAN_SOAK_DETAIL=1.
 */
async function allocators(cdp) {
  const events = [];
  cdp.on('Tracing.dataCollected', ({ value }) => events.push(...value));
  const complete = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
  await cdp.send('Tracing.start', {
    transferMode: 'ReportEvents',
    traceConfig: { includedCategories: ['disabled-by-default-memory-infra'], excludedCategories: ['*'], memoryDumpConfig: { triggers: [] } },
  });
  await cdp.send('Tracing.requestMemoryDump', { deterministic: true, levelOfDetail: 'detailed' });
  await cdp.send('Tracing.end');
  await complete;
  cdp.removeAllListeners('Tracing.dataCollected');
  const names = new Map(events.filter((e) => e.ph === 'M' && e.name === 'process_name').map((e) => [e.pid, e.args.name]));
  const byProcess = new Map();
  for (const e of events) {
    const dump = e.ph === 'v' ? e.args?.dumps?.allocators : null;
    if (!dump || names.get(e.pid) !== 'Renderer') continue;
    const sizes = byProcess.get(e.pid) ?? {};
    for (const [name, { attrs }] of Object.entries(dump)) {
      const size = attrs?.size ? parseInt(attrs.size.value, 16) : 0;
      const depth = name.split('/').length;
      if (depth <= 2 && size > 0) sizes[name] = size;
    }
    byProcess.set(e.pid, sizes);
  }
  // The page's renderer: the one with the largest V8 heap.
  return [...byProcess.values()].sort((a, b) => (b.v8 ?? 0) - (a.v8 ?? 0))[0] ?? {};
}

function printAllocators(label, sizes, than = {}) {
  const rows = Object.entries(sizes)
    .filter(([, size]) => size > 512 * 1024)
    .sort((a, b) => b[1] - a[1]);
  console.log(`  allocators ${label}:`);
  for (const [name, size] of rows) console.log(`    ${name.padEnd(48)} ${mb(size).padStart(10)}  (${mb(size - (than[name] ?? 0))} more)`);
}

/** In-app navigation, as the user moves between screens: no reload. */
async function go(page, route) {
  await page.evaluate((r) => (location.hash = `#${r}`), route);
}

async function openBook(page, doc) {
  await go(page, `/document/${doc.id}`);
  if (doc.kind === 'pdf') await page.locator('.pdf-page .textLayer span').first().waitFor({ timeout: 60_000 });
  else await page.locator('.epub-view').waitFor({ timeout: 60_000 });
  await page.locator(`.reader-pane[data-document-id="${doc.id}"]`).waitFor({ timeout: 60_000 });
}

async function closeBook(page) {
  await go(page, '/library');
  await page.locator('.library-card').first().waitFor();
}

/** The other screens, and the book's notebook in its other views. */
async function roundOfViews(page, doc) {
  const notebook = doc.notebookId;
  for (const view of ['map', 'split', 'reader']) {
    await go(page, `/notebook/${notebook}?doc=${doc.id}&view=${view}`);
    await page.locator('.workspace-header').waitFor({ timeout: 30_000 });
    await page.waitForTimeout(150);
  }
  for (const route of ['/review', '/search', '/stats', '/library']) {
    await go(page, route);
    await page.getByRole('heading', { level: 1 }).first().waitFor({ timeout: 30_000 });
  }
}

/**
 * Opens the find tab, types the query key by key and waits for the count: the milliseconds from the
 * last key to the count shown (the panel's 250 ms pause included), read in the page so that the
 * driver's own polling is not counted, the count and every result's text.
 */
async function findInBook(page, query) {
  await page.getByRole('button', { name: 'Find in document', exact: true }).click();
  const field = page.locator('input[type="search"][aria-label="Find in document"]');
  await field.waitFor();
  await field.evaluate((input) => {
    window.__find = new Promise((resolve) => {
      let typed = 0;
      input.addEventListener('input', () => (typed = performance.now()));
      const seen = () => {
        const count = document.querySelector('.find-count');
        if (!count || !/^\d+ match(es)?$/.test(count.textContent ?? '')) return false;
        observer.disconnect();
        resolve({ ms: performance.now() - typed, count: count.textContent, results: [...document.querySelectorAll('.find-result')].map((r) => r.textContent) });
        return true;
      };
      const observer = new MutationObserver(seen);
      observer.observe(document.body, { childList: true, subtree: true, characterData: true });
    });
  });
  await page.keyboard.type(query);
  const found = await page.evaluate(() => window.__find);
  await page.getByRole('button', { name: 'Close reader sidebar' }).click();
  return found;
}

/** Until the core has the page texts the reader sends it at a first opening. */
async function untilIndexed(page, doc) {
  for (let i = 0; i < 600 && !(await call('is_document_indexed', { documentId: doc.id })); i++) await page.waitForTimeout(250);
  if (!(await call('is_document_indexed', { documentId: doc.id }))) throw new Error(`${doc.title} was not indexed`);
}

async function pageThrough(page, pages) {
  const field = page.getByRole('textbox', { name: /^Page \d+ of \d+/ });
  for (let n = 2; n <= pages; n++) {
    await field.fill(String(n));
    await field.press('Enter');
    await page.locator(`.pdf-page[data-page="${n}"] canvas`).first().waitFor({ timeout: 30_000 });
  }
}

/** Types a page number into the page field and Enter, and waits for that page drawn. */
async function jumpTo(page, n) {
  const field = page.getByRole('textbox', { name: /^Page \d+ of \d+/ });
  await field.click();
  await page.keyboard.type(String(n));
  await page.keyboard.press('Enter');
  await page.locator(`.pdf-page[data-page="${n}"] canvas`).first().waitFor({ timeout: 60_000 });
}

/** Clicks Zoom in or Zoom out and waits until every drawn page's canvas is as wide as its page. */
async function zoom(page, label) {
  const before = await page.locator('.pdf-toolbar-percent').textContent();
  await page.getByRole('button', { name: label, exact: true }).click();
  await page.waitForFunction((was) => {
    const percent = document.querySelector('.pdf-toolbar-percent');
    if (!percent || percent.textContent === was) return false;
    const pages = [...document.querySelectorAll('.pdf-page')].filter((p) => p.querySelector('canvas'));
    return pages.length > 0 && pages.every((p) => p.querySelector('canvas').style.width === p.style.width);
  }, before, { timeout: 60_000 });
}

/** What a reader does in a long book beyond paging: page-field jumps far in and back, zoom steps. */
async function readDeep(page) {
  for (const n of LONG_JUMPS) await jumpTo(page, n);
  for (const label of ZOOM_STEPS) await zoom(page, label);
}

/** The Search screen, the query typed, until its results show. */
async function searchEverything(page, query) {
  await go(page, '/search');
  await page.locator('input[type="search"][aria-label="Search everything"]').click();
  await page.keyboard.type(query);
  await page.locator('.search-group').first().waitFor({ timeout: 60_000 });
}

/** The find row: each reopened find over the median find after the first opening, met or MISSED. */
function printFindRow({ first, again }) {
  const sorted = first.map((f) => f.ms).sort((a, b) => a - b);
  const yardstick = sorted[Math.floor(sorted.length / 2)];
  const ratios = again.map((f) => f.ms / yardstick);
  const worst = Math.max(...ratios);
  const same = again.every((f) => f.count === first[0].count && f.results.join('\n') === first[0].results.join('\n'));
  const ms = (list) => list.map((f) => f.ms.toFixed(0)).join(', ');
  console.log(`find "${FIND_QUERY}" in source2e (${first[0].count}): right after the first opening ${ms(first)} ms; first find after opening it again ${ms(again)} ms`);
  console.log(`  ratio [${Math.min(...ratios).toFixed(2)}-${worst.toFixed(2)}]x; results ${same ? 'the same' : 'DIFFERENT'}`);
  ratioVerdict('first find in a PDF opened again, beside a find right after its first opening', worst, FIND_TARGET);
  if (!same) throw new Error('find in the book opened again gave other results than right after its first opening');
}

async function main() {
  if (!existsSync(LONG_BOOK)) throw new Error(`${LONG_BOOK} is missing`);
  const dir = mkdtempSync(join(tmpdir(), 'kestrovan-soak-'));
  // A fresh browser on a busy machine sometimes misses the harness's first-load timeout.
  let session = null;
  for (let attempt = 1; !session; attempt++) {
    session = await launch('/library').catch(async (error) => {
      await close();
      if (attempt === 3) throw error;
      return null;
    });
  }
  const { page } = session;
  page.setDefaultTimeout(30_000);
  try {
    // The library: real PDFs, EPUBs, and the long book, imported and given their metadata pass.
    const paths = [];
    for (let i = 0; paths.length < BOOKS - 1; i++) {
      const target = join(dir, i % 3 === 2 ? `novel-${i}.epub` : `book-${i}.pdf`);
      if (i % 3 === 2 || PDFS.length === 0) {
        writeFileSync(target.replace(/\.pdf$/, '.epub'), buildChapteredEpub({ title: `Orchard Letters ${i}`, chapters: 12, paragraphs: 20 }));
        paths.push(target.replace(/\.pdf$/, '.epub'));
      } else {
        // Copies, so a book file appearing twice is still a book of its own (a different hash).
        copyFileSync(PDFS[i % PDFS.length], target);
        writeFileSync(target, Buffer.concat([readFileSync(target), Buffer.from(`\n% copy ${i}\n`)]));
        paths.push(target);
      }
    }
    paths.splice(Math.floor(paths.length / 2), 0, LONG_BOOK);
    const outcomes = await call('import_documents', { paths });
    const docs = outcomes.map((o) => ({ ...o.document }));
    // The Library finds the PDFs without page count and runs their pass; the soak starts after it.
    await page.reload({ timeout: 60_000 });
    await page.locator('.library-card').first().waitFor();
    await page.locator('.library-drop-status').waitFor({ state: 'detached', timeout: 300_000 });
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    await cdp.send('HeapProfiler.enable');
    const workers = await pageWorkers(cdp);
    const start = await memory(session, cdp, workers);

    let baseline = null;
    // Stored files are named by their hash: the long book is found by its place in the import.
    const longest = docs[paths.indexOf(LONG_BOOK)];
    if (!longest) throw new Error('the long book was not imported');
    const t0 = Date.now();
    const finds = { first: [], again: [] };
    let epubFound = false;
    for (const [index, doc] of docs.entries()) {
      await openBook(page, doc);
      if (doc === longest) {
        // Right after the first opening the reader holds every page text it just sent to the core.
        await untilIndexed(page, doc);
        for (let round = 0; round < FIND_ROUNDS; round++) finds.first.push(await findInBook(page, FIND_QUERY));
        await pageThrough(page, PAGES);
        await readDeep(page);
      } else if (doc.kind === 'epub' && !epubFound) {
        // An EPUB read and searched: its find typed like the PDF's.
        const found = await findInBook(page, EPUB_QUERY);
        epubFound = true;
        console.log(`find "${EPUB_QUERY}" in ${doc.title}: ${found.count} in ${found.ms.toFixed(0)} ms`);
      }
      // The book opens in its notebook; the round of views goes through it.
      doc.notebookId = /#\/notebook\/([^?]+)/.exec(page.url())?.[1];
      if (!doc.notebookId) throw new Error(`${doc.title} did not open in a notebook: ${page.url()}`);
      await roundOfViews(page, doc);
      // The long book was indexed at its opening: the Search screen finds its text.
      if (doc === longest) await searchEverything(page, FIND_QUERY);
      await closeBook(page);
      if (doc === longest) {
        for (let round = 0; round < FIND_ROUNDS; round++) {
          await openBook(page, doc);
          finds.again.push(await findInBook(page, FIND_QUERY));
          await closeBook(page);
        }
      }
      if (detail) {
        const sizes = await allocators(cdp);
        const part = (name) => mb(sizes[name] ?? 0);
        console.log(`  book ${index + 1} ${doc.kind} ${doc.fileName}: images ${part('cc/image_memory')}, partition_alloc ${part('partition_alloc')}, blink_gc ${part('blink_gc')}, malloc ${part('malloc')}`);
      }
      if (index === 0) {
        baseline = await memory(session, cdp, workers);
        if (detail) baseline.allocators = await allocators(cdp);
      }
    }
    const end = await memory(session, cdp, workers);
    if (detail) {
      end.allocators = await allocators(cdp);
      printAllocators('after the first book', baseline.allocators);
      printAllocators('after the run', end.allocators, baseline.allocators);
    }
    const seconds = (Date.now() - t0) / 1000;
    const ratio = end.pss / baseline.pss;
    console.log(`soak: ${docs.length} books opened and closed, ${PAGES} pages of source2e paged, ${LONG_JUMPS.length} page-field jumps and ${ZOOM_STEPS.length} zoom steps in it, an EPUB and the Search screen searched, ${seconds.toFixed(0)} s`);
    console.log(`  web process (page renderer PSS after GC): start ${mb(start.pss)}, after the first book ${mb(baseline.pss)}, after the run ${mb(end.pss)}: ${ratio.toFixed(2)}x (target <= ${TARGET}x)`);
    console.log(`  page JS heap after GC: after the first book ${mb(baseline.heap)}, after the run ${mb(end.heap)}: ${(end.heap / baseline.heap).toFixed(2)}x`);
    console.log(`  workers' JS heaps after GC: after the first book ${mb(baseline.workerHeap)}, after the run ${mb(end.workerHeap)}`);
    console.log(`  DOM nodes (live, of which in the document): after the first book ${baseline.nodes} (${baseline.attached}), after the run ${end.nodes} (${end.attached})`);
    ratioVerdict('study-session web process PSS', ratio, TARGET);
    printFindRow(finds);
  } finally {
    await close();
    rmSync(dir, { recursive: true, force: true });
  }
}

await main();
