// Benchmark of the Ask tab's streaming render cost against the real core and the fake model
// server: deltas of 20 characters at 200 a second into a conversation of 40 messages, with the
// same stream into an empty conversation as the yardstick of the same run. Frame cost is the
// renderer main thread's busy time per 16.7 ms frame, read from a Chromium performance trace.
// KESTROVAN_BENCH_SHORT=1 streams 400 deltas instead of 2,000. Run by run.sh (KESTROVAN_RUN_ONLY).
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { buildPdf } from './fixtures/books.mjs';
import { startModelServer } from './fake_model.mjs';
import { close, launch, open, call } from './harness.mjs';
import { verdict } from '../bench/verdict.mjs';

const DELTAS = process.env.KESTROVAN_BENCH_SHORT === '1' ? 400 : 2000;
const RATE = 200;
const FRAME_MS = 1000 / 60;
const artifacts = process.env.KESTROVAN_ARTIFACTS ?? 'build/e2e-artifacts';

// 20 characters each, all different, so the joined text shows any lost or doubled piece.
const deltas = Array.from({ length: DELTAS }, (_, i) => `d${String(i).padStart(5, '0')} lorem ipsum `.slice(0, 19) + (i % 7 === 6 ? '\n' : ' '));

const model = await startModelServer();
const { page } = await launch('/library');
const settings = { enabled: true, preset: 'custom', baseUrl: model.baseUrl, chatModel: 'acme/chat', embeddingModel: '', strict: false, temperature: 0.2 };
await call('save_llm_settings', { patch: settings });
await call('save_llm_settings', { patch: settings });
const notebook = (await call('create_notebook', { title: 'Bench' })).id;
const books = mkdtempSync(join(tmpdir(), 'kestrovan-ask-bench-'));
writeFileSync(join(books, 'Bench.pdf'), buildPdf({ title: 'Bench', author: 'A. Writer' }));
const [{ document: doc }] = await call('import_documents', { paths: [join(books, 'Bench.pdf')] });
await call('attach_document_to_notebook', { notebookId: notebook, documentId: doc.id });
await call('index_document_content', { documentId: doc.id, pages: [{ page: 1, text: 'Attention is a scarce resource, and reading takes it. '.repeat(20) }] });

// The long conversation: 20 questions and answers, stored by the core.
const long = await call('create_chat_thread', { notebookId: notebook, documentId: doc.id });
for (let i = 0; i < 20; i++) {
  model.enqueue({ pieces: [`Answer ${i}: attention is scarce [1]. `.repeat(6)], pause: 0 });
  await call('llm_ask', { question: { requestId: `warm-${i}`, threadId: long.id, question: `Question ${i} about attention?` } });
}
const empty = await call('create_chat_thread', { notebookId: notebook, documentId: doc.id });

// One page load for both streams: the second only switches conversations.
let opened = false;
async function streamInto(thread) {
  if (!opened) {
    await open(`/notebook/${notebook}?doc=${doc.id}&view=split`);
    await page.getByRole('tab', { name: 'Ask' }).click();
    opened = true;
  }
  await page.getByTitle('Past conversations').click();
  await page.locator('.assistant-thread-open').nth(thread === long ? 1 : 0).click();
  const count = thread === long ? 40 : 0;
  await page.waitForFunction((n) => document.querySelectorAll('.assistant-message').length === n, count);

  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on('Tracing.dataCollected', ({ value }) => events.push(...value));
  const done = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
  await cdp.send('Tracing.start', { categories: 'toplevel,__metadata', transferMode: 'ReportEvents' });

  model.enqueue({ pieces: deltas, pause: 1000 / RATE, paced: true, holdAfter: 1500 });
  await page.getByRole('textbox', { name: 'Question' }).fill('Stream it all');
  await page.getByRole('textbox', { name: 'Question' }).press('Enter');
  // Once every piece arrived, and before the answer ends, the streamed message shows them all.
  const words = (text) => text.split(/\s+/).filter(Boolean).join(' ');
  await page.waitForFunction((n) => document.querySelector('.assistant-streaming')?.textContent.includes(`d${String(n - 1).padStart(5, '0')}`), DELTAS, { timeout: 120_000, polling: 100 });
  const shown = await page.locator('.assistant-streaming').innerText();
  await page.getByRole('button', { name: 'Ask', exact: true }).waitFor({ timeout: 120_000 });
  await cdp.send('Tracing.end');
  await done;
  await cdp.detach();
  assert.equal(words(shown), words(deltas.join('')), 'the streamed message shows the pieces joined');

  const stored = (await call('list_chat_messages', { threadId: thread.id })).at(-1);
  assert.equal(stored.content, deltas.join(''), 'the stored answer is the streamed pieces joined');
  return frameCosts(events);
}

/** Spans { ts, dur } sorted and joined where they overlap. */
function mergeSpans(spans) {
  const merged = [];
  for (const { ts, dur } of [...spans].sort((a, b) => a.ts - b.ts)) {
    const last = merged.at(-1);
    if (last && ts <= last.ts + last.dur) last.dur = Math.max(last.dur, ts + dur - last.ts);
    else merged.push({ ts, dur });
  }
  return merged;
}

/** Busy time of the renderer main thread in each 16.7 ms frame while the stream ran. */
function frameCosts(events) {
  // The page's renderer is the main thread that ran the most tasks (other renderers may be traced
  // too). Its tasks, merged where one runs inside another, are its busy spans.
  const mains = events.filter((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  const isTask = (e) => e.ph === 'X' && e.dur > 0 && (e.name === 'RunTask' || e.name === 'ThreadControllerImpl::RunTask');
  const tasksOf = (m) => events.filter((e) => isTask(e) && e.tid === m.tid && e.pid === m.pid);
  const tasks = mergeSpans(mains.map(tasksOf).reduce((a, b) => (b.length > a.length ? b : a), []));
  assert.ok(tasks.length > 0, 'the trace holds main-thread tasks');
  // Frame by frame over each task's span, so the loop ends whatever the rounding.
  const start = tasks.reduce((m, t) => Math.min(m, t.ts), Infinity);
  const end = tasks.reduce((m, t) => Math.max(m, t.ts + t.dur), -Infinity);
  const frameUs = FRAME_MS * 1000;
  const frames = new Array(Math.ceil((end - start) / frameUs)).fill(0);
  for (const t of tasks) {
    const from = t.ts - start;
    const to = from + t.dur;
    const last = Math.min(frames.length - 1, Math.floor((to - 1) / frameUs));
    for (let i = Math.floor(from / frameUs); i <= last; i++) {
      frames[i] += (Math.min(to, (i + 1) * frameUs) - Math.max(from, i * frameUs)) / 1000;
    }
  }
  const sorted = [...frames].sort((a, b) => a - b);
  const pick = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { frames: frames.length, median: pick(0.5), p95: pick(0.95), max: sorted.at(-1) };
}

try {
  const yardstick = await streamInto(empty);
  const measured = await streamInto(long);
  const fmt = (r) => `median ${r.median.toFixed(2)} ms, p95 ${r.p95.toFixed(2)} ms, max ${r.max.toFixed(1)} ms over ${r.frames} frames`;
  const report = [
    `ask streaming: ${DELTAS} deltas of 20 characters at ${RATE}/s`,
    `  into 40 messages: ${fmt(measured)}`,
    `  yardstick, into an empty conversation: ${fmt(yardstick)}`,
    `  ratio of medians: ${(measured.median / Math.max(yardstick.median, 0.01)).toFixed(2)}`,
  ].join('\n');
  console.log(report);
  verdict('Ask streaming median frame', `${measured.median.toFixed(2)} ms`, `< ${(FRAME_MS - 0.7).toFixed(1)} ms`, measured.median < FRAME_MS - 0.7);
  writeFileSync(join(artifacts, 'ask-bench.txt'), `${report}\n`);
  assert.ok(measured.median < FRAME_MS - 0.7, `median frame ${measured.median.toFixed(2)} ms is not under 16 ms`);
} finally {
  await close();
  await model.close();
  rmSync(books, { recursive: true, force: true });
}
