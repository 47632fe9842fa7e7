// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { documentRecord } from '../testSupport/documents';

// The PDF engine stands in: what matters here is how the stored file reaches it.
const engine = vi.hoisted(() => ({ sources: [] as Record<string, unknown>[] }));
vi.mock('pdfjs-dist', () => {
  class PDFDataRangeTransport {
    constructor(
      readonly length: number,
      readonly initialData: Uint8Array,
    ) {}
  }
  return {
    PDFDataRangeTransport,
    // The shared worker is ended once no document has been open for a while, which a slow run of
    // this file reaches between its tests: the next book finds the same stand-in port.
    GlobalWorkerOptions: {
      get workerPort() {
        return { terminate: () => {} };
      },
      set workerPort(_port: unknown) {},
    },
    PDFWorker: { create: () => ({ destroyed: false, destroy: () => {} }) },
    getDocument: (source: Record<string, unknown>) => {
      engine.sources.push(source);
      // A page asks the transport for its bytes and, as the engine does, waits until they come.
      const range = source.range as { requestDataRange?: (begin: number, end: number) => void } | undefined;
      const pdf = {
        numPages: 2,
        getOutline: async () => null,
        getPage: () => {
          range?.requestDataRange?.(131072, 196607);
          return new Promise(() => {});
        },
      };
      return { promise: Promise.resolve(pdf), destroy: async () => {} };
    },
  };
});
vi.mock('pdfjs-dist/build/pdf.worker.min.mjs?url', () => ({ default: 'worker.js' }));

const MiB = 1024 * 1024;
let requests: { url: string; range: string | null }[];

/**
 * A stored file of `size` bytes behind the asset route, answering ranges as the core does; with
 * `failAfter`, every request after that many fails as a vanished file does.
 */
function serveFile(size: number, failAfter = Infinity) {
  vi.stubGlobal('fetch', async (url: string, init: RequestInit = {}) => {
    const range = new Headers(init.headers).get('Range');
    requests.push({ url, range });
    if (requests.length > failAfter) return new Response('no such file', { status: 404 });
    const match = range?.match(/^bytes=(\d+)-(\d+)$/);
    if (!match) return new Response(new Uint8Array(size), { status: 200 });
    const begin = Number(match[1]);
    const end = Math.min(size - 1, Number(match[2]));
    return new Response(new Uint8Array(end - begin + 1), { status: 206, headers: { 'Content-Range': `bytes ${begin}-${end}/${size}` } });
  });
}

beforeEach(() => {
  engine.sources = [];
  requests = [];
});

afterEach(() => vi.unstubAllGlobals());

describe('background PDF opening', () => {
  it('reads a file above the pass limit in ranges, never whole', async () => {
    serveFile(200 * MiB);
    const { backgroundDeps } = await import('./readers');
    await (await backgroundDeps.openPdf('/data/documents/scan.pdf')).close();
    expect(requests.every((r) => r.range !== null)).toBe(true);
    const [source] = engine.sources;
    expect(source?.data).toBeUndefined();
    expect((source?.range as { length: number }).length).toBe(200 * MiB);
  });

  it('reads a file up to the limit whole', async () => {
    serveFile(3 * MiB);
    const { backgroundDeps } = await import('./readers');
    await (await backgroundDeps.openPdf('/data/documents/small.pdf')).close();
    expect((engine.sources[0]?.data as Uint8Array).length).toBe(3 * MiB);
  });

  it('ends the background indexing of a file read in ranges with the error of a failed range read', async () => {
    serveFile(200 * MiB, 1);
    const { backgroundDeps } = await import('./readers');
    const { indexSourceInBackground } = await import('./model/background');
    const sent = vi.fn();
    const doc = documentRecord({ kind: 'pdf', filePath: '/data/documents/scan.pdf' });
    const run = indexSourceInBackground(doc, new AbortController().signal, { ...backgroundDeps, indexDocumentContent: sent });
    await expect(run).rejects.toThrow(/HTTP 404/);
    expect(sent).not.toHaveBeenCalled();
  });
});
