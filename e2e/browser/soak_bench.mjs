// Memory soak benchmark in Chromium against the real core (not a test: it prints figures and fails
// only when a screen breaks). A long study session in one page, without a reload: 20 books (6 with
// KESTROVAN_BENCH_SHORT=1), real PDFs and EPUBs, opened and closed in turn, each followed by a round
// of the other screens and notebooks; 200 pages of source2e.pdf (15 short) paged through in the
// middle, then far jumps typed into its page field, jumps from its contents and zoom steps, with a
// find in it right after its first opening and another each time it is opened again, its text found
// on the Search screen, cards added to and moved on its notebook's map of 20 cards and a few of them
// answered in review; the first EPUB searched with its find.
// KESTROVAN_SOAK_SESSION=1 is a study session of about 30 minutes instead (KESTROVAN_SOAK_MINUTES):
// seven books, the long one the 930-page notation reference of the Debian package lilypond-doc-pdf,
// after which the same study round (the long book read deep and searched, the map edited, cards
// answered, the Search screen, the EPUB searched) is repeated until the time is up.
// The web process's memory after a garbage collection is reported after the run beside its level
// after the first book was opened and closed, the yardstick of the same run (goal: at most 1.5 times
// that level, a `verdict:` line met or MISSED); the find row beside the find right after the first
// opening (target: 1.5x).
// Started by run.sh like a suite: KESTROVAN_RUN_ONLY=soak_bench.mjs e2e/browser/run.sh SERVER DIST
import { copyFileSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { buildChapteredEpub } from './fixtures/epubBooks.mjs';
import { call, close, launch } from './harness.mjs';
import { ratioVerdict, verdict } from '../bench/verdict.mjs';

const studySession = process.env.KESTROVAN_SOAK_SESSION === '1';
const short = !studySession && process.env.KESTROVAN_BENCH_SHORT === '1';
const SESSION_MS = Number(process.env.KESTROVAN_SOAK_MINUTES ?? 30) * 60_000;
const BOOKS = studySession ? 7 : short ? 6 : 20;
const PAGES = short ? 15 : 200;
const TARGET = 1.5;
const FIND_TARGET = 1.5;
const FIND_ROUNDS = short ? 1 : 3;
const detail = process.env.KESTROVAN_SOAK_DETAIL === '1';
const ZOOM_STEPS = short ? ['Zoom in', 'Zoom out'] : ['Zoom in', 'Zoom in', 'Zoom out', 'Zoom out', 'Zoom out', 'Zoom in'];
// Entries of the long book's contents clicked, at these shares of the book.
const OUTLINE_AT = short ? [0.66, 0.3] : [0.66, 0.3, 0.9, 0.5];
// The long book's notebook map: cards in all, of which MAP_ADDS are added on the map by hand, and
// cards dragged to a new place.
const MAP_CARDS = 20;
const MAP_ADDS = 2;
const MAP_MOVES = short ? 2 : 4;
const REVIEW_ANSWERS = short ? 3 : 5;
const EPUB_QUERY = 'Figure';
const SOURCE2E = '/usr/share/doc/texlive-doc/latex/base/source2e.pdf';
// Debian's lilypond-doc-pdf.
const NOTATION = '/usr/share/doc/lilypond/html/Documentation/notation.pdf';
const LONG_BOOK = studySession ? NOTATION : SOURCE2E;
// 139 matches in the notation reference, 143 in source2e.
const FIND_QUERY = studySession ? 'glissando' : 'NFSS';
const LONG_JUMPS = studySession ? [620, 900, 400, 100, 750, 300, 850] : short ? [800, 1200, 300] : [400, 800, 1200, 620, 100, 1000, 300];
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
  // The desktop window has its engine drop its caches once a book is closed (its web process
  // extension); this engine is asked the same way.
  await cdp.send('Memory.simulatePressureNotification', { level: 'critical' });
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
  const held = await session.page.evaluate(pageHoldings);
  return { pss, heap: metric('JSHeapUsedSize'), workerHeap, nodes: metric('Nodes'), attached: held.elements, held };
}

/**
 * What the page holds that its engine keeps outside the script heap: font faces (a PDF's own ones
 * are named g_d<document>_...), canvases and their backing-store pixels, images, elements.
 */
function pageHoldings() {
  const canvases = [...document.querySelectorAll('canvas')];
  return {
    fonts: document.fonts.size,
    pdfFonts: [...document.fonts].filter((f) => /^"?g_d\d+_/.test(f.family)).length,
    canvases: canvases.length,
    canvasMpx: canvases.reduce((sum, c) => sum + c.width * c.height, 0) / 1e6,
    images: document.images.length,
    elements: document.getElementsByTagName('*').length,
    styles: document.styleSheets.length,
  };
}

const heldText = (held) =>
  `${held.fonts} font faces (${held.pdfFonts} of PDFs), ${held.canvases} canvases (${held.canvasMpx.toFixed(1)} Mpx), ${held.images} images, ${held.elements} elements, ${held.styles} style sheets`;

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
      // The partitions named: array buffers, layout, strings, the rest of the engine's allocations.
      if ((depth <= 2 || (depth === 3 && name.startsWith('partition_alloc/partitions/'))) && size > 0) sizes[name] = size;
    }
    byProcess.set(e.pid, sizes);
  }
  // The page's renderer: the one with the largest V8 heap.
  return [...byProcess.values()].sort((a, b) => (b.v8 ?? 0) - (a.v8 ?? 0))[0] ?? {};
}

/**
 * The page's heap as a graph, each object with its parent on a shortest strong path from the roots
 * (weak references left out): `path(i)` names the holders that keep object `i` alive.
 */
async function readHeap(cdp) {
  const chunks = [];
  const onChunk = ({ chunk }) => chunks.push(chunk);
  cdp.on('HeapProfiler.addHeapSnapshotChunk', onChunk);
  await cdp.send('HeapProfiler.takeHeapSnapshot', { reportProgress: false });
  cdp.off('HeapProfiler.addHeapSnapshotChunk', onChunk);
  const { snapshot, nodes, edges, strings } = JSON.parse(chunks.join(''));
  const { node_fields: nf, edge_fields: ef, node_types: nt, edge_types: et } = snapshot.meta;
  const [N, E] = [nf.length, ef.length];
  const [nType, nName, nSize, nEdges, nDetached] = ['type', 'name', 'self_size', 'edge_count', 'detachedness'].map((f) => nf.indexOf(f));
  const [eType, eName, eTo] = ['type', 'name_or_index', 'to_node'].map((f) => ef.indexOf(f));
  const count = nodes.length / N;
  const first = new Uint32Array(count + 1);
  for (let i = 0, e = 0; i <= count; i++) {
    first[i] = e;
    if (i < count) e += nodes[i * N + nEdges] * E;
  }
  const parent = new Int32Array(count).fill(-1);
  const via = new Int32Array(count).fill(-1);
  parent[0] = 0;
  const queue = new Uint32Array(count);
  for (let head = 0, tail = 1; head < tail; head++) {
    const from = queue[head];
    for (let e = first[from]; e < first[from + 1]; e += E) {
      if (et[eType][edges[e + eType]] === 'weak') continue;
      const to = edges[e + eTo] / N;
      if (parent[to] !== -1) continue;
      parent[to] = from;
      via[to] = e;
      queue[tail++] = to;
    }
  }
  const name = (i) => String(strings[nodes[i * N + nName]]).slice(0, 60);
  const edgeName = (e) => {
    const kind = et[eType][edges[e + eType]];
    return kind === 'element' || kind === 'hidden' ? `[${edges[e + eName]}]` : String(strings[edges[e + eName]]);
  };
  return {
    reached: [...Array(count).keys()].filter((i) => parent[i] !== -1),
    name,
    size: (i) => nodes[i * N + nSize],
    type: (i) => nt[nType][nodes[i * N + nType]],
    parent: (i) => parent[i],
    // 2: a DOM object out of any document.
    detached: (i) => nDetached >= 0 && nodes[i * N + nDetached] === 2,
    path: (i) => {
      const hops = [];
      for (let n = i; n > 0 && parent[n] >= 0 && hops.length < 40; n = parent[n]) hops.push(`${name(parent[n])}.${edgeName(via[n])}`);
      return (hops.length > 10 ? [...hops.slice(0, 7), '...', ...hops.slice(-3)] : hops).join(' <- ');
    },
  };
}

/**
 * The page's elements out of the document that its heap still reaches, and those of them through
 * which the rest of the heap holds them (a detached tree is held through one of its elements).
 * Pictures are left out: the Library holds its covers' pictures on purpose, within a bound.
 */
function detachedElements(heap) {
  const elements = heap.reached.filter((i) => heap.detached(i) && heap.type(i) === 'native' && /^<(?!img )/.test(heap.name(i)));
  return { count: elements.length, holders: elements.filter((i) => !heap.detached(heap.parent(i))) };
}

/** The heap's largest objects and its detached trees' holders, each with its path from the roots. */
function printHolders(heap) {
  const biggest = [...heap.reached].sort((a, b) => heap.size(b) - heap.size(a)).slice(0, 8);
  console.log('  largest objects in the page heap:');
  for (const i of biggest) console.log(`    ${mb(heap.size(i))} ${heap.type(i)} ${heap.name(i)}: ${heap.path(i)}`);
  const { count, holders } = detachedElements(heap);
  console.log(`  detached elements: ${count}, held from outside their tree through ${holders.length}:`);
  for (const i of holders.slice(0, 8)) console.log(`    ${heap.name(i)}: ${heap.path(i)}`);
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
    // A review session left part way shows its card again.
    await page.locator('h1, .review-card').first().waitFor({ timeout: 30_000 });
  }
}

/**
 * Opens the find tab, types the query key by key and waits for the count: the milliseconds from the
 * last key to the count shown (the panel's 250 ms pause included), read in the page so that the
 * driver's own polling is not counted, the count and every result's text.
 */
async function findInBook(page, query, { choose = false } = {}) {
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
  // A result chosen: its page comes and its match flashes.
  if (choose) await page.locator('.find-result').last().click();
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

/** Clicks entries of the long book's contents at OUTLINE_AT of the book, each waited for until its page is drawn. */
async function outlineJumps(page) {
  const label = await page.getByRole('textbox', { name: /^Page \d+ of \d+/ }).getAttribute('aria-label');
  const pages = Number(/of (\d+)/.exec(label)[1]);
  await page.getByRole('button', { name: 'Reader sidebar', exact: true }).click();
  await page.getByRole('tab', { name: 'Contents', exact: true }).click();
  const entries = page.locator('.outline-entry');
  await entries.first().waitFor();
  const listed = await entries.evaluateAll((all) => all.map((e) => Number(e.querySelector('.outline-meta')?.textContent)));
  for (const share of OUTLINE_AT) {
    const want = share * pages;
    const index = listed.reduce((best, p, i) => (p > 0 && Math.abs(p - want) < Math.abs(listed[best] - want) ? i : best), 0);
    for (let attempt = 1; ; attempt++) {
      await entries.nth(index).click();
      const drawn = page.locator(`.pdf-page[data-page="${listed[index]}"] canvas`).first();
      // The list scrolls itself to the entry of the page shown; where it scrolled under the
      // pointer another entry was hit, and the click is made again.
      try {
        await drawn.waitFor({ timeout: 30_000 });
        break;
      } catch (error) {
        if (attempt === 3) throw error;
      }
    }
  }
  await page.getByRole('button', { name: 'Close reader sidebar' }).click();
}

/** What a reader does in a long book beyond paging: page-field jumps far in and back, contents jumps, zoom steps. */
async function readDeep(page, steps) {
  for (const n of LONG_JUMPS) await jumpTo(page, n);
  steps['page-field jumps'] += LONG_JUMPS.length;
  await outlineJumps(page);
  steps['outline jumps'] += OUTLINE_AT.length;
  for (const label of ZOOM_STEPS) await zoom(page, label);
  steps['zoom steps'] += ZOOM_STEPS.length;
}

/** Cards in the notebook up to `count`, as excerpts made in the reader bring them. */
async function fillMap(notebookId, count) {
  const have = (await call('list_cards', { notebookId })).length;
  for (let n = have; n < count; n++) {
    await call('create_excerpt', { notebookId, displayTitle: `Study card ${n + 1}`, excerptText: `A passage kept while reading, number ${n + 1}.`, color: ['yellow', 'green', 'blue', 'pink'][n % 4] });
  }
}

/** The map's card titled `title` ("Study card 1", not "Study card 12"). */
const mapNode = (page, title) =>
  page.locator('.react-flow__node').filter({ hasText: new RegExp(`${title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}(?!\\d)`) });

/** Until the map's camera and cards stand still over a quarter of a second. */
async function mapSettled(page) {
  const where = () =>
    page.evaluate(() => [document.querySelector('.react-flow__viewport')?.style.transform, ...[...document.querySelectorAll('.react-flow__node')].map((n) => n.style.transform)].join());
  for (let i = 0, last = await where(); i < 40; i++) {
    await page.waitForTimeout(250);
    const now = await where();
    if (now === last) return;
    last = now;
  }
  throw new Error('the map did not stand still');
}

/**
 * The notebook's map: `adds` cards made with New card and their titles typed, then `moves` cards
 * dragged to a new place with the mouse, each waited for until the map shows it.
 */
async function mapEdit(page, doc, adds, moves, round) {
  const notebookId = doc.notebookId;
  await go(page, `/notebook/${notebookId}?doc=${doc.id}&view=map`);
  await page.locator('.react-flow__node').first().waitFor({ timeout: 60_000 });
  for (let n = 0; n < adds; n++) {
    const title = `Added on the map ${round}.${n + 1}`;
    const before = (await call('list_cards', { notebookId })).length;
    await page.locator('button[aria-label="New card"], button[aria-label="New child card"]').first().click();
    await page.locator('.map-dialog textarea').waitFor();
    await page.keyboard.type(title);
    await page.keyboard.press('Enter');
    await mapNode(page, title).waitFor({ timeout: 30_000 });
    if ((await call('list_cards', { notebookId })).length !== before + 1) throw new Error(`${title} was not stored`);
    // Nothing stays selected: the next one is a card of its own, not a child.
    await page.keyboard.press('Escape');
  }
  for (let n = 0; n < moves; n++) {
    // The map draws only the cards in view, and a move or an added card may shift the view: each
    // card moved is chosen among those in view once the camera stands still, in turn.
    await mapSettled(page);
    const shown = await page.evaluate(() => {
      const view = document.querySelector('.react-flow').getBoundingClientRect();
      return [...document.querySelectorAll('.react-flow__node')]
        .filter((n) => {
          const r = n.getBoundingClientRect();
          return r.left >= view.left && r.right <= view.right - 120 && r.top >= view.top + 60 && r.bottom <= view.bottom - 80;
        })
        .map((n) => /Study card \d+(?!\d)|Added on the map \d+\.\d+/.exec(n.textContent)?.[0])
        .filter(Boolean);
    });
    if (shown.length === 0) throw new Error('no card of the map is in view');
    const node = mapNode(page, shown[(round * moves + n) % shown.length]);
    const box = await node.boundingBox();
    const [dx, dy] = n % 2 === 0 ? [90, 50] : [-80, 60];
    // The handle keeps the card's element alive in the page until it is let go.
    const element = await node.elementHandle();
    try {
      for (let attempt = 1; ; attempt++) {
        await page.mouse.move(box.x + box.width / 2, box.y + 12);
        await page.mouse.down();
        await page.mouse.move(box.x + box.width / 2 + dx, box.y + 12 + dy, { steps: 10 });
        await page.mouse.up();
        try {
          await page.waitForFunction(([e, was]) => e.getBoundingClientRect().x !== was.x || e.getBoundingClientRect().y !== was.y, [element, box], { timeout: 10_000 });
          break;
        } catch (error) {
          // A drag the map did not see is made again; the third time the step fails.
          if (attempt === 3) {
            await page.screenshot({ path: join(process.env.KESTROVAN_ARTIFACTS ?? tmpdir(), 'soak_map_failed.png') });
            throw error;
          }
        }
      }
    } finally {
      await element.dispose();
    }
  }
}

/** The Review screen: a session started, cards shown and graded Good with the keys, each waited for until the next card or the session's end shows. */
async function review(page, answers) {
  await go(page, '/review');
  const start = page.getByRole('button', { name: 'Start all', exact: true });
  if (await start.isVisible().catch(() => false)) await start.click();
  await page.locator('.review-card').waitFor({ timeout: 30_000 });
  let done = 0;
  for (; done < answers; done++) {
    const shown = await page.locator('.review-card').textContent({ timeout: 1_000 }).catch(() => null);
    if (shown === null) break;
    await page.getByRole('button', { name: 'Press Space or click to reveal' }).waitFor();
    await page.keyboard.press('Space');
    await page.locator('[aria-label="Rate this card"]').waitFor();
    await page.keyboard.press('3');
    await page.waitForFunction((was) => (document.querySelector('.review-card')?.textContent ?? 'finished') !== was, shown, { timeout: 30_000 });
  }
  return done;
}

/** The long book's notebook: its map edited, cards answered in review, its text found on the Search screen. */
async function notebookWork(page, doc, steps, { adds, moves, round }) {
  await mapEdit(page, doc, adds, moves, round);
  steps['cards added'] += adds;
  steps['cards moved'] += moves;
  steps['cards answered'] += await review(page, REVIEW_ANSWERS);
  // The book was indexed at its opening: the Search screen finds its text.
  await searchEverything(page, FIND_QUERY);
  steps.searches += 1;
}

/** The Search screen, the query typed, until its results show. */
async function searchEverything(page, query) {
  await go(page, '/search');
  await page.locator('input[type="search"][aria-label="Search everything"]').click();
  // The screen may still hold the last search: it is replaced.
  await page.keyboard.press('Control+a');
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
  console.log(`find "${FIND_QUERY}" in ${basename(LONG_BOOK)} (${first[0].count}): right after the first opening ${ms(first)} ms; first find after opening it again ${ms(again)} ms`);
  console.log(`  ratio [${Math.min(...ratios).toFixed(2)}-${worst.toFixed(2)}]x; results ${same ? 'the same' : 'DIFFERENT'}`);
  for (const f of again) {
    if (f.count !== first[0].count) console.log(`  opened again: ${f.count} against ${first[0].count}`);
    const i = f.results.findIndex((r, k) => r !== first[0].results[k]);
    if (i >= 0) console.log(`  result ${i + 1} after the first opening: ${JSON.stringify(first[0].results[i])}\n  opened again: ${JSON.stringify(f.results[i])}`);
  }
  // A find that is quick but finds other matches does not meet its goal.
  const row = 'first find in a PDF opened again, beside a find right after its first opening';
  if (same) ratioVerdict(row, worst, FIND_TARGET);
  else verdict(row, `${worst.toFixed(2)}x with other results`, `${FIND_TARGET}x`, false);
}

async function main() {
  if (!existsSync(LONG_BOOK)) throw new Error(`${LONG_BOOK} is missing${studySession ? ' (apt-get install lilypond-doc-pdf)' : ''}`);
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
    const steps = { 'outline jumps': 0, 'page-field jumps': 0, 'zoom steps': 0, finds: 0, 'cards added': 0, 'cards moved': 0, 'cards answered': 0, searches: 0, 'EPUB finds': 0 };
    const epub = docs.find((d) => d.kind === 'epub');
    const epubFind = async () => {
      const found = await findInBook(page, EPUB_QUERY);
      steps['EPUB finds'] += 1;
      if (steps['EPUB finds'] === 1) console.log(`find "${EPUB_QUERY}" in ${epub.title}: ${found.count} in ${found.ms.toFixed(0)} ms`);
    };
    const trace = async (what) => {
      if (!detail) return;
      const sizes = await allocators(cdp);
      const part = (name) => mb(sizes[name] ?? 0);
      console.log(`  ${what}: ${heldText(await page.evaluate(pageHoldings))}; images ${part('cc/image_memory')}, partition_alloc ${part('partition_alloc')}, blink_gc ${part('blink_gc')}, malloc ${part('malloc')}`);
    };
    for (const [index, doc] of docs.entries()) {
      // The cards its reader made before: the long book's map holds them from its first showing.
      if (doc === longest) await fillMap((await call('resolve_document_notebook', { documentId: doc.id })).id, MAP_CARDS - MAP_ADDS);
      await openBook(page, doc);
      if (doc === longest) {
        // Right after the first opening the reader holds every page text it just sent to the core.
        await untilIndexed(page, doc);
        for (let round = 0; round < FIND_ROUNDS; round++) finds.first.push(await findInBook(page, FIND_QUERY));
        steps.finds += FIND_ROUNDS;
        await pageThrough(page, PAGES);
        await readDeep(page, steps);
      } else if (doc === epub) {
        // An EPUB read and searched: its find typed like the PDF's.
        await epubFind();
      }
      // The book opens in its notebook; the round of views goes through it.
      doc.notebookId = /#\/notebook\/([^?]+)/.exec(page.url())?.[1];
      if (!doc.notebookId) throw new Error(`${doc.title} did not open in a notebook: ${page.url()}`);
      await roundOfViews(page, doc);
      await closeBook(page);
      if (doc === longest) {
        await notebookWork(page, doc, steps, { adds: MAP_ADDS, moves: MAP_MOVES, round: 0 });
        for (let round = 0; round < FIND_ROUNDS; round++) {
          await openBook(page, doc);
          finds.again.push(await findInBook(page, FIND_QUERY));
          await closeBook(page);
        }
        steps.finds += FIND_ROUNDS;
      }
      await trace(`book ${index + 1} ${doc.kind} ${doc.fileName}`);
      if (index === 0) {
        baseline = await memory(session, cdp, workers);
        baseline.detached = detachedElements(await readHeap(cdp)).count;
        if (detail) baseline.allocators = await allocators(cdp);
      }
    }
    // The session's round once every book has been opened: the long book read deep and searched,
    // its notebook's work, and the EPUB searched.
    let rounds = 0;
    while (studySession && Date.now() - t0 < SESSION_MS) {
      rounds += 1;
      await openBook(page, longest);
      await readDeep(page, steps);
      await findInBook(page, FIND_QUERY, { choose: true });
      steps.finds += 1;
      await closeBook(page);
      await notebookWork(page, longest, steps, { adds: 1, moves: MAP_MOVES, round: rounds });
      if (epub) {
        await openBook(page, epub);
        await epubFind();
        await closeBook(page);
      }
      await trace(`round ${rounds}, ${((Date.now() - t0) / 60_000).toFixed(1)} min`);
    }
    const end = await memory(session, cdp, workers);
    const endHeap = await readHeap(cdp);
    end.detached = detachedElements(endHeap).count;
    if (detail) {
      end.allocators = await allocators(cdp);
      printAllocators('after the first book', baseline.allocators);
      printAllocators('after the run', end.allocators, baseline.allocators);
      printHolders(endHeap);
    }
    const seconds = (Date.now() - t0) / 1000;
    const ratio = end.pss / baseline.pss;
    const done = Object.entries(steps).map(([name, n]) => `${n} ${name}`).join(', ');
    console.log(`soak: ${docs.length} books opened and closed, ${PAGES} pages of ${basename(LONG_BOOK)} paged${studySession ? `, ${rounds} study rounds` : ''}; ${done}; ${seconds.toFixed(0)} s`);
    console.log(`  web process (page renderer PSS after GC): start ${mb(start.pss)}, after the first book ${mb(baseline.pss)}, after the run ${mb(end.pss)}: ${ratio.toFixed(2)}x (target <= ${TARGET}x)`);
    console.log(`  page JS heap after GC: after the first book ${mb(baseline.heap)}, after the run ${mb(end.heap)}: ${(end.heap / baseline.heap).toFixed(2)}x`);
    console.log(`  workers' JS heaps after GC: after the first book ${mb(baseline.workerHeap)}, after the run ${mb(end.workerHeap)}`);
    console.log(`  DOM nodes (live, of which in the document): after the first book ${baseline.nodes} (${baseline.attached}), after the run ${end.nodes} (${end.attached})`);
    console.log(`  the page holds, after the first book: ${heldText(baseline.held)}; after the run: ${heldText(end.held)}`);
    ratioVerdict('study-session web process PSS', ratio, TARGET);
    // Every book is closed by now: a font face of a PDF is one a closed book left installed.
    verdict('font faces of closed PDFs left on the page', String(end.held.pdfFonts), '0', end.held.pdfFonts === 0);
    // An element out of the document that something still reaches keeps its whole tree alive.
    verdict('detached elements alive after the run, beside after the first book', `${end.detached} (${baseline.detached})`, `<= ${baseline.detached}`, end.detached <= baseline.detached);
    printFindRow(finds);
  } finally {
    await close();
    rmSync(dir, { recursive: true, force: true });
  }
}

await main();
