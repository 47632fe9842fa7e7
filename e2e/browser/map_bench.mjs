// Map canvas benchmark in Chromium against the real core (not a test: it prints figures and fails only
// when the canvas breaks). A notebook of 2,000 cards (500 with KESTROVAN_BENCH_SHORT=1) in 40 branches,
// ten group frames and links; it measures
//   - opening the map to the first painted card nodes, beside the yardstick: the canvas library alone
//     (ui/bench/map), opened as the map is, by a route change in a page loaded and idle, asking the same
//     core for the same cards and links and drawing them as sized nodes with the map's handles and its
//     culling, timed by the same watch, the two taken in turn; the scene's own build time and the long
//     tasks of the map's open, from the route change to the first painted nodes;
//   - the main-thread time of each frame and the long tasks while a card is dragged and dropped,
//     beside the same pointer moves over the map without a drag (the yardstick).
// Tasks come from a Chromium performance trace, each with its wall time and its main-thread CPU time:
// on a machine shared with other work the wall time also holds the waits that work causes, so the
// targets count tasks by CPU time and the wall times are printed beside them and the yardstick's.
// Started by run.sh like a suite: KESTROVAN_RUN_ONLY=map_bench.mjs e2e/browser/run.sh SERVER DIST
// With KESTROVAN_BENCH_DETAIL=1 it also prints each open's tasks and, for each task over 50 ms of
// CPU in the opens and the drag, what ran in it: the timeline's own events (timers, events, script
// calls, style, layout, paint); with KESTROVAN_BENCH_DETAIL=profile also the functions V8's sampling
// profiler saw in it, by self and total time (the profiler slows the page's script down).
// The yardstick page is built to build/map-bench-page unless KESTROVAN_HARNESS_BUILT says it is there.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createReadStream, existsSync, statSync } from 'node:fs';
import { createServer, request as httpRequest } from 'node:http';
import { extname, join, normalize } from 'node:path';
import { base, close, launch, open, shot, call } from './harness.mjs';
import { buildLargeMap } from './map_fixture.mjs';
import { range, verdict } from '../bench/verdict.mjs';

const short = process.env.KESTROVAN_BENCH_SHORT === '1';
const detail = ['1', 'profile'].includes(process.env.KESTROVAN_BENCH_DETAIL ?? '');
// The sampling profiler slows the page's script several times over: only when asked for.
const sampled = process.env.KESTROVAN_BENCH_DETAIL === 'profile';
// The functions listed per long task in the detail mode, by self and by total time.
const detailRows = 40;
const total = short ? 500 : 2000;
// Five rounds in the short run too: the median of two is the larger of them, so one open slowed by the
// machine's other work read as a miss.
const rounds = 5;
const TARGET = 1.5;
const root = new URL('../..', import.meta.url).pathname;
const yardstickDir = join(root, 'build/map-bench-page');

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? NaN;
};
const fmt = (ms) => `${ms.toFixed(1)} ms`;

/**
 * A Chromium trace of `body`: answers the renderer main thread's top-level tasks (when each began, its
 * wall time and its main-thread CPU time, in ms), the main-thread time of each animation frame (from
 * its first task to its rendering's end), and the trace time of each user-timing mark, in ms. A task's
 * wall time also holds the time the machine's other work kept the thread waiting; its CPU time is the
 * page's own work.
 */
async function traced(page, body) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on('Tracing.dataCollected', ({ value }) => events.push(...value));
  const done = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
  await cdp.send('Tracing.start', {
    transferMode: 'ReportEvents',
    traceConfig: {
      includedCategories: [
        'toplevel',
        'blink.user_timing',
        'devtools.timeline',
        'disabled-by-default-devtools.timeline.frame',
        ...(detail ? ['v8.execute'] : []),
        ...(sampled ? ['disabled-by-default-v8.cpu_profiler'] : []),
      ],
    },
  });
  // The profiler's start walks all code the page holds, in a task of its own: not the measured one.
  if (sampled) await page.evaluate(() => new Promise((done) => setTimeout(done, 500)));
  const result = await body();
  await cdp.send('Tracing.end');
  await done;
  await cdp.detach();
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  const onMain = (e) => !main || (e.pid === main.pid && e.tid === main.tid);
  const tasks = events
    .filter((e) => (e.name === 'RunTask' || e.name === 'ThreadControllerImpl::RunTask') && e.ph === 'X' && onMain(e))
    .map((e) => ({ at: e.ts / 1000, wall: e.dur / 1000, cpu: (e.tdur ?? e.dur) / 1000 }));
  if (detail) for (const t of tasks) if (t.cpu > 50) t.inside = taskContents(events, onMain, main, t);
  const marks = new Map(events.filter((e) => e.cat?.includes('blink.user_timing') && onMain(e)).map((e) => [e.name, e.ts / 1000]));
  const begins = new Map();
  const frameTimes = [];
  for (const e of events) {
    if (e.name !== 'AnimationFrame' || !main || e.pid !== main.pid) continue;
    const key = e.id2?.local ?? e.id;
    if (e.ph === 'b') begins.set(key, e.ts);
    else if (e.ph === 'e' && begins.has(key)) frameTimes.push((e.ts - begins.get(key)) / 1000);
  }
  return { tasks, frameTimes, marks, result };
}

/**
 * What ran in a long task, for the detail mode: the timeline events of over 2 ms nested in it, each
 * with its depth and what it names (a timer, an event type, a script's function), and the functions
 * V8's sampling profiler saw in it, the longest by self time and by total time.
 */
function taskContents(events, onMain, main, task) {
  const from = task.at * 1000;
  const to = from + task.wall * 1000;
  const named = (e) => {
    const d = e.args?.data ?? e.args?.beginData ?? {};
    const what = [d.type, d.functionName, d.timerId !== undefined ? `timer ${d.timerId}` : null, d.url ? `${d.url.split('/').pop()}:${d.lineNumber ?? ''}` : null];
    return what.filter((w) => w !== null && w !== undefined && w !== '').join(' ');
  };
  const spans = events
    .filter((e) => e.ph === 'X' && onMain(e) && e.ts >= from && e.ts + e.dur <= to && e.dur > 2000 && e.name !== 'RunTask' && e.name !== 'ThreadControllerImpl::RunTask')
    .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const open = [];
  const timeline = spans.map((e) => {
    while (open.length > 0 && open.at(-1) <= e.ts) open.pop();
    const depth = open.length;
    open.push(e.ts + e.dur);
    return `${'  '.repeat(depth)}${e.name} ${((e.ts - from) / 1000).toFixed(1)}+${(e.dur / 1000).toFixed(1)} ms${named(e) ? ` (${named(e)})` : ''}`;
  });
  // The profiler's samples, per profile (the page's worker threads have their own): nodes arrive in
  // chunks, each sample a leaf node's id and a time delta.
  const profiles = new Map();
  const samples = [];
  for (const e of events) {
    if (!main || e.pid !== main.pid || (e.name !== 'Profile' && e.name !== 'ProfileChunk')) continue;
    const p = profiles.get(e.id) ?? { nodes: new Map(), clock: null, main: e.tid === main.tid };
    profiles.set(e.id, p);
    if (e.name === 'Profile') {
      p.clock = e.args?.data?.startTime ?? p.clock;
      p.main = e.tid === main.tid;
      continue;
    }
    const profile = e.args?.data?.cpuProfile ?? {};
    for (const n of profile.nodes ?? []) p.nodes.set(n.id, n);
    const deltas = e.args?.data?.timeDeltas ?? [];
    (profile.samples ?? []).forEach((id, i) => {
      p.clock = (p.clock ?? e.ts) + (deltas[i] ?? 0);
      samples.push({ id, at: p.clock, nodes: p.nodes, profile: p });
    });
  }
  // When no profile was started on the main thread's own id, every profile's samples are read.
  const anyMain = [...profiles.values()].some((p) => p.main);
  const inTask = samples.filter((s) => s.at >= from && s.at <= to && (!anyMain || s.profile.main));
  const frame = (n) => {
    const c = n.callFrame ?? {};
    return `${c.functionName || '(anonymous)'} ${(c.url ?? '').split('/').pop()}:${c.lineNumber ?? ''}`;
  };
  const self = new Map();
  const total = new Map();
  for (const s of inTask) {
    const nodes = s.nodes;
    const leaf = nodes.get(s.id);
    if (!leaf) continue;
    self.set(frame(leaf), (self.get(frame(leaf)) ?? 0) + 1);
    const seen = new Set();
    for (let n = leaf; n; n = nodes.get(n.parent)) {
      const f = frame(n);
      if (!seen.has(f)) total.set(f, (total.get(f) ?? 0) + 1);
      seen.add(f);
    }
  }
  const top = (counts) => [...counts].sort((a, b) => b[1] - a[1]).slice(0, detailRows).map(([f, n]) => `${n} ${f}`);
  return { timeline, samples: inTask.length, self: top(self), total: top(total) };
}

/** Prints what the long tasks of `tasks` held, in the detail mode. */
function printContents(what, tasks) {
  for (const t of tasks.filter((x) => x.inside)) {
    console.log(`  ${what}: task of ${fmt(t.cpu)} CPU, ${fmt(t.wall)} wall${t.offset !== undefined ? `, ${fmt(t.offset)} after the route change` : ''}`);
    for (const line of t.inside.timeline) console.log(`      ${line}`);
    if (!sampled) continue;
    console.log(`    ${t.inside.samples} samples; by self time:`);
    for (const line of t.inside.self) console.log(`      ${line}`);
    console.log('    by total time:');
    for (const line of t.inside.total) console.log(`      ${line}`);
  }
}

/** The traced tasks that ran, wholly or in part, between the marks `from` and `to`. */
function tasksBetween({ tasks, marks }, from, to) {
  const start = marks.get(from);
  const end = marks.get(to);
  assert.ok(start !== undefined && end !== undefined, `the trace holds the marks ${from} and ${to}`);
  return tasks.filter((t) => t.at < end && t.at + t.wall > start);
}

/**
 * Opens a map in `page` by a change of its hash route and answers, in ms from that change: `painted`,
 * the frame after the first node matching `selector` is in the page; `settled`, the last change of the
 * number of drawn nodes before it held for 30 frames; `drawn`, that number; `rounds`, how many rounds
 * of command requests went out before it (a request asked once an earlier one had answered starts a
 * new round); `scenes`, the map's scene builds before it; `tasks`, the page's main-thread tasks from
 * the route change to the first paint, from a trace of the open.
 */
async function timedOpen(page, selector, route) {
  const trace = await traced(page, async () => {
    await page.evaluate(
      ([sel, hash]) => {
        window.__opened = null;
        // Each command request the page makes: when it asked and when it had the answer, in ms from the start.
        const asked = [];
        const fetchBefore = window.fetch;
        window.fetch = (input, init) => {
          const entry = { command: String(input).split('/ipc/')[1] ?? '', at: performance.now() - start, answered: null };
          if (String(input).includes('/ipc/')) asked.push(entry);
          return fetchBefore(input, init).then((answer) => {
            entry.answered = performance.now() - start;
            return answer;
          });
        };
        const start = performance.now();
        let painted = null;
        let count = -1;
        let changedAt = 0;
        let still = 0;
        const finish = () => {
          window.fetch = fetchBefore;
          const end = start + painted;
          // A request's round is one more than the latest round of those the page had its answer to
          // before it asked.
          const round = asked.map(() => 1);
          asked.forEach((e, i) => {
            for (let j = 0; j < i; j++) if (asked[j].answered !== null && asked[j].answered <= e.at) round[i] = Math.max(round[i], round[j] + 1);
          });
          const rounds = Math.max(0, ...round.filter((_, i) => asked[i].at <= painted));
          const scenes = performance.getEntriesByName('map-scene').filter((e) => e.startTime >= start && e.startTime <= end).length;
          const viewport = document.querySelector('.react-flow__viewport')?.style.transform ?? '';
          window.__opened = { painted, settled: changedAt, drawn: count, rounds, requests: asked.filter((e) => e.at <= painted).map((e) => e.command), firstAsked: asked[0]?.at ?? NaN, scenes, viewport };
        };
        const watch = () => {
          const now = performance.now() - start;
          const drawn = document.querySelectorAll('.react-flow__node').length;
          if (painted === null && document.querySelector(sel)) painted = 'next';
          else if (painted === 'next') {
            painted = now;
            performance.mark('open-painted');
          }
          if (drawn !== count) [count, changedAt, still] = [drawn, now, 0];
          else still++;
          if (typeof painted === 'number' && still >= 30) finish();
          else requestAnimationFrame(watch);
        };
        requestAnimationFrame(watch);
        performance.mark('open-start');
        location.hash = hash;
      },
      [selector, route],
    );
    await page.waitForFunction(() => window.__opened !== null, null, { timeout: 120_000, polling: 200 });
    return page.evaluate(() => window.__opened);
  });
  const tasks = tasksBetween(trace, 'open-start', 'open-painted');
  if (detail) {
    const start = trace.marks.get('open-start');
    for (const t of tasks) t.offset = t.at - start;
    const busy = tasks.filter((t) => t.cpu > 4).map((t) => `${(t.at - start).toFixed(0)}:${t.cpu.toFixed(0)}`);
    console.log(`  ${selector} ${route}: tasks over 4 ms of CPU (ms after the route change:CPU ms) ${busy.join(' ')}; painted ${trace.result.painted.toFixed(0)}`);
  }
  return { ...trace.result, tasks };
}

/**
 * Serves the yardstick page (built first unless the test command already did) and passes its command
 * calls on to the core's server, so it asks the same core on its own origin as the map does.
 */
async function serveYardstick() {
  if (!process.env.KESTROVAN_HARNESS_BUILT || !existsSync(join(yardstickDir, 'index.html')))
    execFileSync(join(root, 'ui/node_modules/.bin/vite'), ['build', '--config', 'bench/map/vite.config.ts'], { cwd: join(root, 'ui'), stdio: ['ignore', 'ignore', 'inherit'] });
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
  const core = new URL(base);
  const server = createServer((req, res) => {
    if (req.url.startsWith('/ipc/')) {
      const ahead = httpRequest(
        { host: core.hostname, port: core.port, path: req.url, method: req.method, headers: { ...req.headers, host: core.host, 'x-kestrovan-token': process.env.KESTROVAN_TOKEN } },
        (answer) => {
          res.writeHead(answer.statusCode, answer.headers);
          answer.pipe(res);
        },
      );
      req.pipe(ahead);
      return;
    }
    const file = join(yardstickDir, normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)));
    if (!file.startsWith(yardstickDir) || !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
    createReadStream(file).pipe(res);
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return { base: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() };
}

async function main() {
  const session = await launch('/library');
  const { page } = session;
  const notebook = (await call('create_notebook', { title: 'Benchmark map' })).id;
  await buildLargeMap(page, notebook, total);

  // Opening the map in turn with the yardstick page (in a page of its own), each timed from the call
  // that opens it; the drag below runs on the map's last open.
  const yardstick = await serveYardstick();
  const opens = { ours: [], bare: [] };
  const scene = [];
  // Each open starts from a page loaded afresh and left until its requests are done.
  const once = async (mode) => {
    if (mode === 'ours') {
      await open('/library');
      await page.waitForLoadState('networkidle');
      await page.evaluate(() => performance.clearMeasures());
      const result = await timedOpen(page, '.react-flow__node-card', `#/notebook/${notebook}`);
      scene.push(...(await page.evaluate(() => performance.getEntriesByName('map-scene').map((e) => e.duration))));
      return result;
    }
    const bare = await session.context.newPage();
    try {
      // The camera where the map's last open left it, so both draw the same cards.
      const camera = encodeURIComponent(opens.ours.at(-1)?.viewport ?? '');
      await bare.goto(`${yardstick.base}index.html?notebook=${notebook}&camera=${camera}#/`);
      await bare.waitForFunction(() => window.__ready === true, null, { timeout: 60_000 });
      await bare.waitForLoadState('networkidle');
      return await timedOpen(bare, '.react-flow__node-card', '#/map');
    } finally {
      await bare.close();
    }
  };
  for (let r = 0; r < rounds; r++) for (const mode of r % 2 ? ['bare', 'ours'] : ['ours', 'bare']) opens[mode].push(await once(mode));
  yardstick.close();
  assert.ok(scene.length > 0, 'the scene marked its build');
  await page.waitForTimeout(800);
  await shot(`map-bench-${total}`);

  // A drag of one visible card in 60 small moves, beside the yardstick: the same moves with the button up.
  // A card wholly inside the pane, so the drag starts on it.
  const box = await page.evaluate(() => {
    const pane = document.querySelector('.react-flow__pane').getBoundingClientRect();
    for (const el of document.querySelectorAll('.react-flow__node-card')) {
      const r = el.getBoundingClientRect();
      if (r.left >= pane.left && r.top >= pane.top && r.right <= pane.right - 300 && r.bottom <= pane.bottom - 60) return { x: r.left, y: r.top };
    }
    return null;
  });
  assert.ok(box, 'a card in view to drag');
  const from = { x: box.x + 40, y: box.y + 30 };
  const moves = async () => {
    for (let i = 1; i <= 60; i++) {
      await page.mouse.move(from.x + i * 4, from.y + Math.sin(i / 6) * 40);
      await page.waitForTimeout(16);
    }
  };
  const idle = await traced(page, async () => {
    await page.mouse.move(from.x, from.y);
    await moves();
  });
  const drag = await traced(page, async () => {
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await moves();
    // The drop is part of the drag: its command's answer and the frames drawn after it are in the trace.
    const answered = page.waitForResponse((r) => r.url().includes('/ipc/'), { timeout: 30_000 });
    await page.mouse.up();
    await answered;
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(done)))));
  });
  const dragMedian = median(drag.frameTimes);
  const idleMedian = median(idle.frameTimes);

  const painted = (mode) => median(opens[mode].map((o) => o.painted));
  const settled = (mode) => median(opens[mode].map((o) => o.settled));
  // Each round's map open over the yardstick's open of the same round.
  const ratios = opens.ours.map((o, i) => o.painted / opens.bare[i].painted);
  const ratio = median(ratios);
  const drawn = (mode) => opens[mode].at(-1).drawn;
  const list = (values) => values.map((v) => v.toFixed(0)).join(', ');
  const cardCount = (await call('list_cards', { notebookId: notebook })).length;
  console.log(`map canvas, ${cardCount} cards${short ? ' (short run)' : ''}, ${opens.ours.length} opens of the map beside ${opens.bare.length} of the yardstick:`);
  console.log(
    `  open to first painted nodes: median ${fmt(painted('ours'))} (${list(opens.ours.map((o) => o.painted))}); yardstick (sized nodes with handles, same culling, same requests, route change) ${fmt(painted('bare'))} (${list(opens.bare.map((o) => o.painted))}); ratio ${range(ratios, 2)}x`,
  );
  console.log(
    `  open until the drawn nodes stop changing: median ${fmt(settled('ours'))} (${drawn('ours')} nodes drawn); yardstick ${fmt(settled('bare'))} (${drawn('bare')} nodes drawn)`,
  );
  console.log(
    `  before the first paint: request rounds ${list(opens.ours.map((o) => o.rounds))} (yardstick ${list(opens.bare.map((o) => o.rounds))}); scene builds ${list(opens.ours.map((o) => o.scenes))}; requests of the opens: ${opens.ours.map((o) => o.requests.join(' ')).join('; ')}`,
  );
  console.log(`  first request asked after the route change: ${list(opens.ours.map((o) => o.firstAsked))} ms; yardstick ${list(opens.bare.map((o) => o.firstAsked))} ms`);
  // Tasks over 50 ms by the main thread's CPU time (the page's own work) and by wall time (which also
  // holds the waits the machine's other work caused), beside the yardstick's.
  const long = (tasks, key) => tasks.filter((t) => t[key] > 50).map((t) => t[key]);
  const openLong = (mode, key) => opens[mode].flatMap((o) => long(o.tasks, key));
  const longest = (tasks, key) => fmt(Math.max(0, ...tasks.map((t) => t[key])));
  for (const [key, what] of [['cpu', 'main-thread CPU'], ['wall', 'wall time']])
    console.log(
      `  tasks over 50 ms of ${what} from the route change to the first paint: ${openLong('ours', key).length} over ${opens.ours.length} opens (${list(openLong('ours', key))} ms), longest ${longest(opens.ours.flatMap((o) => o.tasks), key)}; yardstick ${openLong('bare', key).length} (${list(openLong('bare', key))} ms), longest ${longest(opens.bare.flatMap((o) => o.tasks), key)}`,
    );
  console.log(`  scene build (layout + scene) in those loads: median ${fmt(median(scene))}, ${scene.length} builds`);
  console.log(`  drag: median frame ${fmt(dragMedian)} over ${drag.frameTimes.length} frames; yardstick (same moves, no drag) ${fmt(idleMedian)} over ${idle.frameTimes.length}`);
  for (const [key, what] of [['cpu', 'main-thread CPU'], ['wall', 'wall time']])
    console.log(
      `  drag and drop, ${what}: longest task ${longest(drag.tasks, key)}, tasks over 50 ms: ${long(drag.tasks, key).length} (${list(long(drag.tasks, key))} ms); yardstick ${longest(idle.tasks, key)}, ${long(idle.tasks, key).length}`,
    );
  if (detail) {
    opens.ours.forEach((o, i) => printContents(`map open ${i + 1}`, o.tasks));
    opens.bare.forEach((o, i) => printContents(`yardstick open ${i + 1}`, o.tasks));
    printContents('drag and drop', drag.tasks);
  }
  verdict('map open', `${ratio.toFixed(2)}x [${range(ratios, 2)}]`, `${TARGET}x`, ratio <= TARGET);
  verdict('map open request rounds', `${Math.max(...opens.ours.map((o) => o.rounds))}`, '1', opens.ours.every((o) => o.rounds === 1));
  verdict('map open scene builds', `${Math.max(...opens.ours.map((o) => o.scenes))}`, '1', opens.ours.every((o) => o.scenes === 1));
  const openCpuLong = openLong('ours', 'cpu');
  verdict('map open tasks over 50 ms of CPU', `${openCpuLong.length}`, '0', openCpuLong.length === 0);
  verdict('map drag median frame', fmt(dragMedian), '< 16 ms', dragMedian < 16);
  const dragCpuLong = long(drag.tasks, 'cpu');
  verdict('map drag tasks over 50 ms of CPU', `${dragCpuLong.length}`, '0', dragCpuLong.length === 0);
  await close();
}

main().catch(async (error) => {
  console.error(error);
  await close();
  process.exit(1);
});
