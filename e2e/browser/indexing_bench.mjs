// Benchmark, not a test: extraction and indexing of texlive's source2e.pdf in the page, against
// pdf.js's plain getTextContent loop over the same stored file in the same run, interleaved. Also
// counts the main thread's tasks over 100 ms while each runs. Served by the loopback server from
// the benchmark page's own build (build/bench-indexing), never from the app.
//   KESTROVAN_RUN_ONLY=indexing_bench.mjs e2e/browser/run.sh SERVER build/bench-indexing
// KESTROVAN_BENCH_SHORT=1 runs one round of the pipeline and the yardstick, and leaves out the
// readers' loader loop (a figure without a target).
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { call, close, launch } from './harness.mjs';
import { ratioVerdict } from '../bench/verdict.mjs';

const REAL_PDF = '/usr/share/doc/texlive-doc/latex/base/source2e.pdf';
const short = process.env.KESTROVAN_BENCH_SHORT === '1';
const rounds = short ? 1 : 3;
const artifacts = process.env.KESTROVAN_ARTIFACTS ?? 'build/e2e-artifacts';

const { page } = await launch('/');
try {
  await page.waitForFunction(() => window.indexingBench !== undefined);
  const [{ document: imported }] = await call('import_documents', { paths: [REAL_PDF] });
  const pageCount = await page.evaluate(async (path) => {
    const { pages } = await window.indexingBench.yardstick(path);
    return pages;
  }, imported.filePath);
  const doc = { ...imported, pageCount };

  const results = { pipeline: [], yardstick: [], loaderLoop: [] };
  for (let round = 0; round < rounds; round++) {
    results.yardstick.push(await page.evaluate((path) => window.indexingBench.yardstick(path), doc.filePath));
    if (!short) results.loaderLoop.push(await page.evaluate((path) => window.indexingBench.loaderLoop(path), doc.filePath));
    await call('clear_source_index', { documentId: doc.id });
    results.pipeline.push(await page.evaluate((d) => window.indexingBench.pipeline(d), doc));
    if (!(await call('is_document_indexed', { documentId: doc.id }))) throw new Error('the pipeline did not index the book');
  }

  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const rate = (m) => m.pages / (m.ms / 1000);
  const pipelineRate = median(results.pipeline.map(rate));
  const yardstickRate = median(results.yardstick.map(rate));
  const summary = {
    pages: pageCount,
    rounds,
    pipelinePagesPerSecond: Number(pipelineRate.toFixed(1)),
    yardstickPagesPerSecond: Number(yardstickRate.toFixed(1)),
    slowdown: Number((yardstickRate / pipelineRate).toFixed(2)),
    // The same plain loop through the readers' loader, which reads byte ranges on demand.
    loaderLoopPagesPerSecond: short ? null : Number(median(results.loaderLoop.map(rate)).toFixed(1)),
    target: 1.3,
    pipelineLongTasksOver100ms: results.pipeline.map((m) => m.longTasks),
    pipelineLongestTaskMs: results.pipeline.map((m) => Math.round(m.longestTaskMs)),
    pipelineSendMs: results.pipeline.map((m) => Math.round(m.sendMs)),
    yardstickLongTasksOver100ms: results.yardstick.map((m) => m.longTasks),
    yardstickLongestTaskMs: results.yardstick.map((m) => Math.round(m.longestTaskMs)),
    runs: results,
  };
  writeFileSync(join(artifacts, 'indexing_bench.json'), JSON.stringify(summary, null, 2));
  const { runs, ...shown } = summary;
  console.log(`indexing benchmark: ${JSON.stringify(shown)}`);
  ratioVerdict('indexing in the page, time per page', summary.slowdown, summary.target);
  void runs;
} finally {
  await close();
}
