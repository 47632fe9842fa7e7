// Map canvas benchmark in Chromium against the real core (not a test: it prints figures and fails only
// when the canvas breaks). A notebook of 2,000 cards (500 with KESTROVAN_BENCH_SHORT=1) in 40 branches,
// ten group frames and links; it measures
//   - opening the map to the first painted card nodes, beside the scene's own layout time in that load;
//   - the main-thread time of each frame and the long tasks while a card is dragged, from a Chromium
//     performance trace, beside the same pointer moves over the map without a drag (the yardstick).
// Started by run.sh like a suite: KESTROVAN_RUN_ONLY=map_bench.mjs e2e/browser/run.sh SERVER DIST
import assert from 'node:assert/strict';
import { close, launch, open, shot, call } from './harness.mjs';
import { buildLargeMap, frameCount as frames } from './map_fixture.mjs';

const short = process.env.KESTROVAN_BENCH_SHORT === '1';
const total = short ? 500 : 2000;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? NaN;
};
const fmt = (ms) => `${ms.toFixed(1)} ms`;

/**
 * A Chromium trace of `body`: answers the renderer main thread's top-level tasks and the main-thread
 * time of each animation frame (from its first task to its rendering's end), in ms.
 */
async function traced(page, body) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on('Tracing.dataCollected', ({ value }) => events.push(...value));
  const done = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
  await cdp.send('Tracing.start', {
    transferMode: 'ReportEvents',
    traceConfig: { includedCategories: ['toplevel', 'devtools.timeline', 'disabled-by-default-devtools.timeline.frame'] },
  });
  await body();
  await cdp.send('Tracing.end');
  await done;
  await cdp.detach();
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  const onMain = (e) => !main || (e.pid === main.pid && e.tid === main.tid);
  const tasks = events
    .filter((e) => (e.name === 'RunTask' || e.name === 'ThreadControllerImpl::RunTask') && e.ph === 'X' && onMain(e))
    .map((e) => e.dur / 1000);
  const begins = new Map();
  const frameTimes = [];
  for (const e of events) {
    if (e.name !== 'AnimationFrame' || !main || e.pid !== main.pid) continue;
    const key = e.id2?.local ?? e.id;
    if (e.ph === 'b') begins.set(key, e.ts);
    else if (e.ph === 'e' && begins.has(key)) frameTimes.push((e.ts - begins.get(key)) / 1000);
  }
  return { tasks, frameTimes };
}

async function main() {
  const session = await launch('/library');
  const { page } = session;
  const notebook = (await call('create_notebook', { title: 'Benchmark map' })).id;
  await buildLargeMap(page, notebook, total);

  // Opening the map: the scene marks its own build, the page the first painted card node.
  await open('/library');
  await page.evaluate(() => performance.clearMeasures());
  const openStart = Date.now();
  await page.evaluate((id) => {
    window.__mapPainted = null;
    const start = performance.now();
    const watch = () => {
      if (document.querySelector('.react-flow__node-card')) {
        requestAnimationFrame(() => (window.__mapPainted = performance.now() - start));
        return;
      }
      requestAnimationFrame(watch);
    };
    location.hash = `#/notebook/${id}`;
    requestAnimationFrame(watch);
  }, notebook);
  await page.waitForFunction(() => window.__mapPainted !== null, null, { timeout: 60_000 });
  const painted = await page.evaluate(() => window.__mapPainted);
  const scene = await page.evaluate(() => performance.getEntriesByName('map-scene').map((e) => e.duration));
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
    await page.mouse.up();
  });
  const dragMedian = median(drag.frameTimes);
  const idleMedian = median(idle.frameTimes);
  const longTasks = drag.tasks.filter((t) => t > 50);

  console.log(`map canvas, ${total + frames * 5 + frames} cards${short ? ' (short run)' : ''}:`);
  console.log(`  open to first painted nodes: ${fmt(painted)} (wall ${Date.now() - openStart} ms to measured)`);
  console.log(`  scene build (layout + scene) in that load: median ${fmt(median(scene))}, first ${fmt(scene[0])}, ${scene.length} builds`);
  console.log(`  drag: median frame ${fmt(dragMedian)} over ${drag.frameTimes.length} frames; yardstick (same moves, no drag) ${fmt(idleMedian)} over ${idle.frameTimes.length}`);
  console.log(
    `  drag: longest task ${fmt(Math.max(0, ...drag.tasks))}, tasks over 50 ms: ${longTasks.length}; yardstick ${fmt(Math.max(0, ...idle.tasks))}, ${idle.tasks.filter((t) => t > 50).length}`,
  );
  console.log(`  targets: median drag frame < 16 ms ${dragMedian < 16 ? 'met' : 'MISSED'}; no task > 50 ms ${longTasks.length === 0 ? 'met' : 'MISSED'}`);
  await close();
}

main().catch(async (error) => {
  console.error(error);
  await close();
  process.exit(1);
});
