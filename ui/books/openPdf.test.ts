// @vitest-environment jsdom
import type { PDFDocumentProxy } from 'pdfjs-dist';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { openPdfBytes, openPdfUrl, type PageTextCache, pdfPageText, storedPageTexts, WORKER_IDLE_MS } from './openPdf';

// pdf.js stands in as far as these checks reach: a loading task that waits for the bytes it asks for,
// as the real one does, and a range transport that records what arrives.
const engine = vi.hoisted(() => ({
  ranges: [] as [number, number][],
  destroyed: 0,
  destroyEnds: 'ok' as 'ok' | 'fails' | 'never',
  documents: 0,
  options: { workerPort: {} as { terminate?: () => void } | null },
}));

vi.mock('pdfjs-dist/build/pdf.worker.min.mjs?url', () => ({ default: '/worker.mjs' }));
vi.mock('pdfjs-dist', () => {
  class PDFDataRangeTransport {
    constructor(
      readonly length: number,
      readonly initialData: Uint8Array,
    ) {}
    onDataRange() {}
    declare requestDataRange: (begin: number, end: number) => void;
    abort() {}
  }
  return {
    PDFDataRangeTransport,
    GlobalWorkerOptions: engine.options,
    PDFWorker: {
      create: () => {
        const worker = { destroyed: false, destroy: () => (worker.destroyed = true) };
        return worker;
      },
    },
    getDocument: (source: { range?: PDFDataRangeTransport; data?: Uint8Array }) => {
      // The document's cross-reference table lies further on: pdf.js asks for it and waits.
      for (const [begin, end] of engine.ranges) source.range?.requestDataRange(begin, end);
      return {
        docId: `d${engine.documents++}`,
        // Bytes in memory open at once; ranges wait for what was asked.
        promise: source.data ? Promise.resolve({}) : new Promise(() => {}),
        destroy: async () => {
          engine.destroyed += 1;
          if (engine.destroyEnds === 'fails') throw new Error('worker gone');
          // The worker's answer to the closing may never come.
          if (engine.destroyEnds === 'never') await new Promise(() => {});
        },
      };
    },
  };
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  engine.ranges = [];
  engine.destroyed = 0;
  engine.destroyEnds = 'ok';
});

describe('opening a PDF by byte ranges', () => {
  it.each(['ok', 'never'] as const)('a range read that fails fails the opening instead of waiting for ever (closing ends %s)', async (ends) => {
    engine.ranges = [[900_000, 965_536]];
    engine.destroyEnds = ends;
    vi.stubGlobal(
      'fetch',
      vi.fn(async (_url: string, init: RequestInit) => {
        const range = new Headers(init.headers).get('Range');
        if (range === 'bytes=0-65535') return new Response(new Uint8Array(65_536), { status: 206, headers: { 'Content-Range': 'bytes 0-65535/1000000' } });
        return new Response('gone', { status: 500 });
      }),
    );
    await expect(openPdfUrl('/asset/book.pdf')).rejects.toThrow(/HTTP 500/);
    expect(engine.destroyed).toBe(1);
  });
});

describe('the shared worker', () => {
  /** Module workers as the page makes them, recorded. */
  const stubWorkers = () => {
    vi.useFakeTimers();
    const workers: { terminated: boolean }[] = [];
    vi.stubGlobal(
      'Worker',
      class {
        terminated = false;
        constructor() {
          workers.push(this);
        }
        terminate() {
          this.terminated = true;
        }
      },
    );
    engine.options.workerPort = null;
    return workers;
  };

  it('is ended once no document has been open for a while, and the next book starts a new one', async () => {
    const workers = stubWorkers();
    const release = vi.fn();
    vi.stubGlobal('kestrovanReleaseMemory', release);
    const bytes = new Uint8Array(8);
    const [a, b] = await Promise.all([openPdfBytes(bytes), openPdfBytes(bytes)]);
    expect(workers).toHaveLength(1);
    await a.task.destroy();
    await vi.advanceTimersByTimeAsync(WORKER_IDLE_MS);
    expect(workers[0]!.terminated).toBe(false); // b is still open
    // A task destroyed twice counts once.
    await b.task.destroy();
    await b.task.destroy();
    await vi.advanceTimersByTimeAsync(WORKER_IDLE_MS - 1);
    // A book opened before the pause is over keeps the worker.
    const c = await openPdfBytes(bytes);
    await vi.advanceTimersByTimeAsync(WORKER_IDLE_MS);
    expect(workers[0]!.terminated).toBe(false);
    expect(workers).toHaveLength(1);
    expect(release).not.toHaveBeenCalled();
    await c.task.destroy();
    await vi.advanceTimersByTimeAsync(WORKER_IDLE_MS);
    expect(workers[0]!.terminated).toBe(true);
    expect(engine.options.workerPort).toBeNull();
    // The window is asked once to free what the ended worker held.
    expect(release).toHaveBeenCalledTimes(1);
    const d = await openPdfBytes(bytes);
    expect(workers).toHaveLength(2);
    expect(workers[1]!.terminated).toBe(false);
    await d.task.destroy();
    await vi.advanceTimersByTimeAsync(WORKER_IDLE_MS);
    engine.options.workerPort = {};
  });

  it.each(['fails', 'never'] as const)('is ended also when closing a document %s to end', async (ends) => {
    const workers = stubWorkers();
    const opened = await openPdfBytes(new Uint8Array(8));
    engine.destroyEnds = ends;
    void opened.task.destroy().catch(() => {});
    await vi.advanceTimersByTimeAsync(WORKER_IDLE_MS);
    expect(workers[0]!.terminated).toBe(true);
    engine.options.workerPort = {};
  });
});

describe("a closed document's font faces", () => {
  it.each(['ok', 'never'] as const)('leave the page when its closing is asked, the worker answering %s', async (ends) => {
    const bytes = new Uint8Array(8);
    const [a, b] = await Promise.all([openPdfBytes(bytes), openPdfBytes(bytes)]);
    // The faces pdf.js installs for both open documents, one given back quoted, a face of the
    // page's own, and one of a document whose id starts as a's does (d1 and d10).
    const faces = new Set(
      [`g_${a.task.docId}_f1`, `"g_${a.task.docId}_f2"`, `g_${b.task.docId}_f1`, 'Inter', `g_${a.task.docId}0_f1`].map((family) => ({ family })),
    );
    Object.defineProperty(document, 'fonts', { value: faces, configurable: true });
    engine.destroyEnds = ends;
    void a.task.destroy();
    expect([...faces].map((f) => f.family)).toEqual([`g_${b.task.docId}_f1`, 'Inter', `g_${a.task.docId}0_f1`]);
    engine.destroyEnds = 'ok';
    await b.task.destroy();
    expect([...faces].map((f) => f.family)).toEqual(['Inter', `g_${a.task.docId}0_f1`]);
    Reflect.deleteProperty(document, 'fonts');
  });
});

describe('pdfPageText', () => {
  const fakePdf = (read: (page: number) => Promise<string>) => {
    const getPage = vi.fn(async (page: number) => ({
      getTextContent: async () => ({ items: [{ str: await read(page) }, { str: '' }, { str: 'end' }] }),
    }));
    return { pdf: { getPage } as unknown as PDFDocumentProxy, getPage };
  };

  it('callers that ask for a page at once share one read', async () => {
    const { pdf, getPage } = fakePdf(async (page) => `page ${page}`);
    const cache: PageTextCache = new Map();
    const texts = await Promise.all([pdfPageText(pdf, 2, cache), pdfPageText(pdf, 2, cache), pdfPageText(pdf, 3, cache), pdfPageText(pdf, 2, cache)]);
    expect(texts).toEqual(['page 2 end', 'page 2 end', 'page 3 end', 'page 2 end']);
    expect(getPage.mock.calls.map(([p]) => p)).toEqual([2, 3]);
  });

  it('a failed read is not kept: the next call reads again', async () => {
    let fail = true;
    const { pdf, getPage } = fakePdf(async () => {
      if (fail) throw new Error('no bytes');
      return 'back';
    });
    const cache: PageTextCache = new Map();
    await expect(pdfPageText(pdf, 1, cache)).rejects.toThrow('no bytes');
    fail = false;
    await expect(pdfPageText(pdf, 1, cache)).resolves.toBe('back end');
    expect(getPage).toHaveBeenCalledTimes(2);
  });

  it('takes the pages the core keeps and reads only the others through the engine, fetching the kept ones once', async () => {
    const { pdf, getPage } = fakePdf(async (page) => `page ${page}`);
    const read = vi.fn(async () => [
      { page: 1, text: 'kept one' },
      { page: 3, text: 'kept three' },
    ]);
    const stored = storedPageTexts(read);
    const cache: PageTextCache = new Map();
    const texts = await Promise.all([1, 2, 3, 1].map((page) => pdfPageText(pdf, page, cache, stored)));
    expect(texts).toEqual(['kept one', 'page 2 end', 'kept three', 'kept one']);
    expect(getPage.mock.calls.map(([p]) => p)).toEqual([2]);
    expect(await pdfPageText(pdf, 4, cache, stored)).toBe('page 4 end');
    expect(read).toHaveBeenCalledTimes(1);
    expect([...cache.keys()].sort()).toEqual([1, 2, 3, 4]);
  });

  it('a failed fetch of the kept pages reads every page through the engine', async () => {
    const { pdf, getPage } = fakePdf(async (page) => `page ${page}`);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const stored = storedPageTexts(() => Promise.reject(new Error('core gone')));
    expect(await pdfPageText(pdf, 5, new Map(), stored)).toBe('page 5 end');
    expect(getPage).toHaveBeenCalledTimes(1);
    expect(warn).toHaveBeenCalled();
    warn.mockRestore();
  });
});
