// Benchmark, not a test: the web page's peak memory while background indexing reads a large scanned
// PDF (above the 64 MiB pass limit, so in ranges), against the same extraction with the file read
// whole into the page first, in the same run, interleaved, each in a fresh browser. The figure is
// the peak resident size (VmHWM) of the page's renderer process, which also runs the pdf.js worker.
// Served from the benchmark page's build, as indexing_bench.mjs is:
//   KESTROVAN_RUN_ONLY=pdf_memory_bench.mjs e2e/browser/run.sh SERVER build/bench-indexing
// KESTROVAN_BENCH_SHORT=1 runs one round of each; KESTROVAN_SCAN_PAGES sets the book's size in MiB.
import { randomFillSync } from 'node:crypto';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { call, close, launch } from './harness.mjs';

const rounds = process.env.KESTROVAN_BENCH_SHORT === '1' ? 1 : 3;
const artifacts = process.env.KESTROVAN_ARTIFACTS ?? 'build/e2e-artifacts';
// One 1 MiB grey image per page: a 96 MiB book unless KESTROVAN_SCAN_PAGES asks for another size.
const PAGES = Number(process.env.KESTROVAN_SCAN_PAGES ?? 96);
const SIDE = 1024;

/** A scanned book: each page an incompressible full-page image and one line of text over it. */
function buildScanPdf(pages) {
  const parts = [Buffer.from('%PDF-1.4\n', 'latin1')];
  const offsets = [];
  let size = parts[0].length;
  const add = (...chunks) => {
    offsets.push(size);
    for (const c of chunks) {
      const b = typeof c === 'string' ? Buffer.from(c, 'latin1') : c;
      parts.push(b);
      size += b.length;
    }
  };
  const kids = Array.from({ length: pages }, (_, i) => `${4 + i * 3} 0 R`).join(' ');
  add('1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n');
  add(`2 0 obj\n<< /Type /Pages /Kids [${kids}] /Count ${pages} >>\nendobj\n`);
  add('3 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n');
  for (let i = 0; i < pages; i++) {
    const id = 4 + i * 3;
    const content = `q 612 0 0 792 0 0 cm /Im Do Q BT /F1 14 Tf 72 720 Td (Scanned page ${i + 1} of the ledger) Tj ET`;
    add(`${id} 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents ${id + 1} 0 R /Resources << /Font << /F1 3 0 R >> /XObject << /Im ${id + 2} 0 R >> >> >>\nendobj\n`);
    add(`${id + 1} 0 obj\n<< /Length ${content.length} >>\nstream\n${content}\nendstream\nendobj\n`);
    const image = randomFillSync(Buffer.alloc(SIDE * SIDE));
    add(`${id + 2} 0 obj\n<< /Type /XObject /Subtype /Image /Width ${SIDE} /Height ${SIDE} /ColorSpace /DeviceGray /BitsPerComponent 8 /Length ${image.length} >>\nstream\n`, image, '\nendstream\nendobj\n');
  }
  const count = offsets.length + 1;
  let xref = `xref\n0 ${count}\n0000000000 65535 f \n`;
  for (const o of offsets) xref += `${String(o).padStart(10, '0')} 00000 n \n`;
  parts.push(Buffer.from(`${xref}trailer\n<< /Size ${count} /Root 1 0 R >>\nstartxref\n${size}\n%%EOF\n`, 'latin1'));
  return Buffer.concat(parts);
}

const kib = (status, key) => Number(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm').exec(status)?.[1] ?? 0);

/** Pids of the renderer processes of the Chromium started on `profile`. */
function renderers(profile) {
  const procs = readdirSync('/proc').filter((d) => /^\d+$/.test(d));
  const info = new Map();
  for (const pid of procs) {
    try {
      // Chromium rewrites its process titles, so the arguments may come as one blank-separated text.
      const cmd = readFileSync(`/proc/${pid}/cmdline`, 'latin1').replaceAll('\0', ' ');
      const ppid = Number(/^PPid:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, 'latin1'))?.[1]);
      info.set(Number(pid), { cmd, ppid });
    } catch {
      // gone meanwhile
    }
  }
  const roots = [...info].filter(([, p]) => p.cmd.includes(profile) && !p.cmd.includes('--type=')).map(([pid]) => pid);
  const under = (pid) => {
    for (let p = info.get(pid)?.ppid; p; p = info.get(p)?.ppid) if (roots.includes(p)) return true;
    return false;
  };
  return [...info].filter(([pid, p]) => p.cmd.includes('--type=renderer') && under(pid)).map(([pid]) => pid);
}

/** The largest renderer's resident size now and at its peak, in MiB. */
function rendererMemory(profile) {
  const figures = renderers(profile).map((pid) => {
    const status = readFileSync(`/proc/${pid}/status`, 'latin1');
    return { rss: kib(status, 'VmRSS') / 1024, peak: kib(status, 'VmHWM') / 1024 };
  });
  return figures.reduce((a, b) => (b.peak > a.peak ? b : a), { rss: 0, peak: 0 });
}

const books = mkdtempSync(join(tmpdir(), 'kestrovan-scan-'));
try {
  const file = join(books, 'Ledger Scan.pdf');
  writeFileSync(file, buildScanPdf(PAGES));
  const fileMiB = readFileSync(file).length / (1024 * 1024);

  let doc = null;
  const results = { ranges: [], whole: [] };
  for (let round = 0; round < rounds; round++) {
    for (const variant of round % 2 === 0 ? ['ranges', 'whole'] : ['whole', 'ranges']) {
      const session = await launch('/');
      try {
        await session.page.waitForFunction(() => window.indexingBench !== undefined);
        doc ??= { ...(await call('import_documents', { paths: [file] }))[0].document, pageCount: PAGES };
        await call('clear_source_index', { documentId: doc.id });
        const before = rendererMemory(session.profile);
        const fn = variant === 'ranges' ? 'pipeline' : 'wholeFilePipeline';
        const measure = await session.page.evaluate(([f, d]) => window.indexingBench[f](d), [fn, doc]);
        if (!(await call('is_document_indexed', { documentId: doc.id }))) throw new Error(`${variant}: the book was not indexed`);
        const after = rendererMemory(session.profile);
        results[variant].push({ ms: Math.round(measure.ms), rssBeforeMiB: Math.round(before.rss), peakMiB: Math.round(after.peak), growthMiB: Math.round(after.peak - before.rss) });
      } finally {
        await close();
      }
    }
  }

  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const summary = {
    fileMiB: Math.round(fileMiB),
    pages: PAGES,
    rounds,
    rangesPeakGrowthMiB: median(results.ranges.map((r) => r.growthMiB)),
    wholeFilePeakGrowthMiB: median(results.whole.map((r) => r.growthMiB)),
    rangesMs: median(results.ranges.map((r) => r.ms)),
    wholeFileMs: median(results.whole.map((r) => r.ms)),
    runs: results,
  };
  writeFileSync(join(artifacts, 'pdf_memory_bench.json'), JSON.stringify(summary, null, 2));
  const { runs, ...shown } = summary;
  console.log(`pdf memory benchmark: ${JSON.stringify(shown)}`);
  void runs;
} finally {
  rmSync(books, { recursive: true, force: true });
}
