// Map canvas benchmark in Chromium against the real core (not a test: it prints figures and fails only
// when the canvas breaks). A notebook of 2,000 cards (500 with KESTROVAN_BENCH_SHORT=1) in 40 branches,
// ten group frames and links; it measures
//   - opening the map to the first painted card nodes, beside the scene's own layout time in that load;
//   - frames and long tasks while a card is dragged, from a Chromium performance trace, beside the
//     frames of the same page sitting idle for as long (the yardstick of this run).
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

/** A Chromium trace of `body`: answers the renderer main thread's tasks and frames in ms. */
async function traced(page, body) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on('Tracing.dataCollected', ({ value }) => events.push(...value));
  const done = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
  await cdp.send('Tracing.start', {
    transferMode: 'ReportEvents',
    traceConfig: { includedCategories: ['devtools.timeline', 'disabled-by-default-devtools.timeline.frame'] },
  });
  await body();
  await cdp.send('Tracing.end');
  await done;
  await cdp.detach();
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  const onMain = (e) => !main || (e.pid === main.pid && e.tid === main.tid);
  const tasks = events.filter((e) => e.name === 'RunTask' && e.ph === 'X' && onMain(e)).map((e) => e.dur / 1000);
  const frameStarts = events
    .filter((e) => e.name === 'BeginMainThreadFrame' && onMain(e))
    .map((e) => e.ts / 1000)
    .sort((a, b) => a - b);
  const frameTimes = frameStarts.slice(1).map((t, i) => t - frameStarts[i]);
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

  // Idle yardstick, then a drag of one visible card in 60 small moves.
  const idle = await traced(page, () => page.waitForTimeout(1000));
  const card = page.locator('.react-flow__node-card').first();
  const box = await card.boundingBox();
  const from = { x: box.x + 40, y: box.y + 30 };
  const drag = await traced(page, async () => {
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    for (let i = 1; i <= 60; i++) {
      await page.mouse.move(from.x + i * 4, from.y + Math.sin(i / 6) * 40);
      await page.waitForTimeout(16);
    }
    await page.mouse.up();
  });
  const dragMedian = median(drag.frameTimes);
  const idleMedian = median(idle.frameTimes);
  const longTasks = drag.tasks.filter((t) => t > 50);

  console.log(`map canvas, ${total + frames * 5 + frames} cards${short ? ' (short run)' : ''}:`);
  console.log(`  open to first painted nodes: ${fmt(painted)} (wall ${Date.now() - openStart} ms to measured)`);
  console.log(`  scene build (layout + scene) in that load: median ${fmt(median(scene))}, first ${fmt(scene[0])}, ${scene.length} builds`);
  console.log(`  drag: median frame ${fmt(dragMedian)} over ${drag.frameTimes.length} frames; idle yardstick ${fmt(idleMedian)}`);
  console.log(`  drag: longest task ${fmt(Math.max(0, ...drag.tasks))}, tasks over 50 ms: ${longTasks.length}`);
  console.log(`  targets: median drag frame < 16 ms ${dragMedian < 16 ? 'met' : 'MISSED'}; no task > 50 ms ${longTasks.length === 0 ? 'met' : 'MISSED'}`);
  await close();
}

main().catch(async (error) => {
  console.error(error);
  await close();
  process.exit(1);
});
