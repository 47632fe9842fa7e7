// Benchmark page (built apart from the app, never shipped): the background extraction and indexing
// of one stored PDF against pdf.js's plain text loop over the same file, with the long tasks of each.
import { getDocument } from 'pdfjs-dist';
import { indexSourceInBackground } from '../../indexing/model/background';
import { backgroundDeps } from '../../indexing/readers';
import { assetUrl } from '../../shell/bridge/invoke';
import type { Document } from '../../shell/bridge/types';

export interface Measure {
  ms: number;
  /** Of `ms`, the time spent handing the page list to the core. */
  sendMs?: number;
  pages: number;
  longTasks: number;
  longestTaskMs: number;
  /** Start of each task over 100 ms, from the start of the run. */
  longTaskStarts?: number[];
  /** Length of each task over 100 ms, in the same order. */
  longTaskMs?: number[];
  sendStart?: number;
  /** Animation frames over 100 ms and the scripts that ran in each. */
  longFrames?: LongFrame[];
}

interface LongFrame {
  at: number;
  ms: number;
  scripts: string[];
}

type AnimationFrameEntry = PerformanceEntry & {
  scripts?: { invoker: string; sourceURL: string; sourceCharPosition: number; duration: number }[];
};

/** Runs `body` while counting the main thread's tasks over 100 ms. */
async function measured(body: () => Promise<number>): Promise<Measure> {
  const durations: number[] = [];
  const starts: number[] = [];
  const lengths: number[] = [];
  const observer = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      durations.push(entry.duration);
      if (entry.duration > 100) {
        starts.push(Math.round(entry.startTime - start));
        lengths.push(Math.round(entry.duration));
      }
    }
  });
  // Long animation frames name the scripts that ran in them (bundle position, so a build's map finds them).
  const longFrames: LongFrame[] = [];
  const frames = new PerformanceObserver((list) => {
    for (const entry of list.getEntries() as AnimationFrameEntry[]) {
      if (entry.duration <= 100) continue;
      const scripts = (entry.scripts ?? []).map(
        (x) => `${x.invoker} ${x.sourceURL.split('/').pop() ?? ''}:${x.sourceCharPosition} ${Math.round(x.duration)} ms`,
      );
      longFrames.push({ at: Math.round(entry.startTime - start), ms: Math.round(entry.duration), scripts });
    }
  });
  const start = performance.now();
  frames.observe({ type: 'long-animation-frame' });
  observer.observe({ type: 'longtask' });
  const pages = await body();
  const ms = performance.now() - start;
  await new Promise((r) => setTimeout(r, 50));
  observer.disconnect();
  frames.disconnect();
  const long = durations.filter((d) => d > 100);
  return {
    ms,
    pages,
    longTasks: long.length,
    longestTaskMs: Math.max(0, ...durations),
    longTaskStarts: starts,
    longTaskMs: lengths,
    longFrames,
  };
}

async function pipeline(doc: Document): Promise<Measure> {
  let sendMs = 0;
  let sendAt = 0;
  const runStart = performance.now();
  const deps = {
    ...backgroundDeps,
    indexDocumentContent: async (...args: Parameters<typeof backgroundDeps.indexDocumentContent>) => {
      const start = performance.now();
      sendAt = Math.round(start - runStart);
      await backgroundDeps.indexDocumentContent(...args);
      sendMs = performance.now() - start;
    },
  };
  const measure = await measured(async () => {
    await indexSourceInBackground(doc, new AbortController().signal, deps);
    return doc.pageCount ?? 0;
  });
  return { ...measure, sendMs, sendStart: sendAt };
}

async function yardstick(filePath: string): Promise<Measure> {
  // The same module worker the loader set up on its first use. The loader ends that worker once
  // none of its own documents is open, so one stays open while the plain loop runs on it.
  const { openPdf } = await import('../../books/openPdf');
  const held = await openPdf(filePath);
  try {
    return await measured(async () => {
      const task = getDocument({ url: assetUrl(filePath), isEvalSupported: false });
      const pdf = await task.promise;
      for (let p = 1; p <= pdf.numPages; p++) await (await pdf.getPage(p)).getTextContent();
      const pages = pdf.numPages;
      await task.destroy();
      return pages;
    });
  } finally {
    await held.task.destroy();
  }
}

/** The same plain loop over the document as the readers' loader opens it (byte ranges on demand). */
async function loaderLoop(filePath: string): Promise<Measure> {
  const { openPdf } = await import('../../books/openPdf');
  return measured(async () => {
    const { pdf, task } = await openPdf(filePath);
    for (let p = 1; p <= pdf.numPages; p++) await (await pdf.getPage(p)).getTextContent();
    const pages = pdf.numPages;
    await task.destroy();
    return pages;
  });
}

/**
 * The background extraction with the stored file read whole into the page before pdf.js sees it,
 * as it was for every size: the yardstick of the memory benchmark.
 */
async function wholeFilePipeline(doc: Document): Promise<Measure> {
  const [{ openPdfBytes, pdfPageText }, { fetchAssetBytes }] = await Promise.all([
    import('../../books/openPdf'),
    import('../../books/fetchAsset'),
  ]);
  const deps = {
    ...backgroundDeps,
    openPdf: async (filePath: string) => {
      const { pdf, task } = await openPdfBytes(await fetchAssetBytes(filePath));
      const cache = new Map<number, Promise<string>>();
      return { pdf, textOf: (page: number) => pdfPageText(pdf, page, cache), close: () => task.destroy() };
    },
  };
  return measured(async () => {
    await indexSourceInBackground(doc, new AbortController().signal, deps);
    return doc.pageCount ?? 0;
  });
}

declare global {
  interface Window {
    indexingBench?: {
      pipeline: typeof pipeline;
      yardstick: typeof yardstick;
      loaderLoop: typeof loaderLoop;
      wholeFilePipeline: typeof wholeFilePipeline;
    };
  }
}
window.indexingBench = { pipeline, yardstick, loaderLoop, wholeFilePipeline };
