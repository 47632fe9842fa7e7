import {
  getDocument,
  GlobalWorkerOptions,
  PDFDataRangeTransport,
  PDFWorker,
  type PDFDocumentLoadingTask,
  type PDFDocumentProxy,
} from 'pdfjs-dist';
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';
import { fetchAssetBytes } from './fetchAsset';
import { releaseClosedBookMemory } from './releaseMemory';
import { shareFontFaces, SharedFontFaces, type PdfFontLoader } from './sharedFontFaces';
import { assetUrl } from '../shell/bridge/invoke';

// The one place that sets up pdf.js. Stable for the readers and the Library:
//   openPdf(filePath) -> { pdf, task, failed }   (the caller destroys `task` when done)
//   pdfPageText(pdf, page, cache?, stored?)  the page's non-empty text items joined by single blanks

/**
 * An open PDF and its loading task; `task.destroy()` releases the document and its worker-side data.
 * `failed` settles with the error when a later read of the file fails: pdf.js itself would wait for
 * those bytes for ever, so the holder gives the document up (it never settles for a file read whole).
 */
export interface OpenedPdf {
  pdf: PDFDocumentProxy;
  task: PDFDocumentLoadingTask;
  failed: Promise<Error>;
}

/** Page number -> page text (pending or read), shared by find, read aloud and indexing. */
export type PageTextCache = Map<number, Promise<string>>;

/** Bytes asked for at a time; pdf.js joins neighbouring requests. */
export const RANGE_CHUNK_SIZE = 64 * 1024;

// One module worker for every document, handed to pdf.js as a port: pdf.js then skips its own
// origin check, which would fall back to a blob: wrapper or a main-thread worker. Each document
// gets it as its `worker`, which pdf.js leaves running when the document closes: a document
// opened while another is still closing finds it alive. Once no document has been open for
// `WORKER_IDLE_MS` the worker is ended and the window is asked to release memory: the worker's
// heap keeps what every closed book's parsing left (the whole text of a long book read for
// indexing and find), and the desktop window's engine frees an ended worker's heap only once the
// page's own heap has been collected, which an idle page never does by itself.
let sharedWorker: PDFWorker | null = null;
let openDocuments = 0;
let idleTimer: ReturnType<typeof setTimeout> | null = null;
export const WORKER_IDLE_MS = 2000;

function pdfWorker(): PDFWorker {
  GlobalWorkerOptions.workerPort ??= new Worker(workerUrl, { type: 'module', name: 'pdfjs' });
  // A plain `getDocument` elsewhere on the page may take the port's worker and destroy it.
  if (sharedWorker === null || sharedWorker.destroyed) sharedWorker = PDFWorker.create({ port: GlobalWorkerOptions.workerPort });
  return sharedWorker;
}

function endIdleWorker() {
  idleTimer = null;
  if (openDocuments > 0) return;
  sharedWorker?.destroy();
  sharedWorker = null;
  GlobalWorkerOptions.workerPort?.terminate();
  GlobalWorkerOptions.workerPort = null;
  releaseClosedBookMemory();
}

/**
 * Takes the document's font faces off the page. pdf.js installs each font it draws with as a face
 * named `g_<docId>_...` in `document.fonts` and removes them only once the worker has answered the
 * document's destruction, an answer that may never come; a face left there keeps its font data.
 */
function removeFontFaces(docId: string) {
  const fonts = globalThis.document?.fonts as FontFaceSet | undefined;
  if (!fonts) return;
  const prefix = `g_${docId}_`;
  for (const face of [...fonts]) {
    // Some engines give the family back quoted.
    if (face.family.replace(/^["']/, '').startsWith(prefix)) fonts.delete(face);
  }
}

// The faces of embedded fonts, shared by every document on the page (absent without a face set).
let sharedFaces: SharedFontFaces | null | undefined;

function pageFontFaces(): SharedFontFaces | null {
  if (sharedFaces === undefined) {
    const fonts = globalThis.document?.fonts as FontFaceSet | undefined;
    sharedFaces = fonts && typeof FontFace === 'function' ? new SharedFontFaces(fonts) : null;
  }
  return sharedFaces;
}

/** pdf.js's loading task as far as its font loader goes: the loader exists once the document opened. */
interface TaskTransport {
  _transport?: { fontLoader?: PdfFontLoader } | null;
}

/**
 * Has the opened document's embedded fonts drawn with the page's shared faces, counted against the
 * book's budget of faces by its fingerprint (the same for each opening of it).
 */
function shareDocumentFonts(task: PDFDocumentLoadingTask, pdf: PDFDocumentProxy) {
  const shared = pageFontFaces();
  const loader = (task as unknown as TaskTransport)._transport?.fontLoader;
  if (!shared) return;
  if (!loader) {
    console.warn('pdf.js font loader not found: each document installs its own font faces');
    return;
  }
  shareFontFaces(loader, task.docId, shared, pdf.fingerprints[0] ?? task.docId);
}

/**
 * Counts the document as open until its task's destruction is asked for (once, however often it is
 * called), and takes its font faces off the page then. Neither waits for the destruction to end:
 * the worker's answer to it may never come (a read it waits for was cut off by the close), and the
 * document is given up either way.
 */
function holdWorker(task: PDFDocumentLoadingTask) {
  openDocuments += 1;
  if (idleTimer !== null) clearTimeout(idleTimer);
  idleTimer = null;
  const destroy = task.destroy.bind(task);
  let released = false;
  task.destroy = () => {
    if (!released) {
      released = true;
      openDocuments -= 1;
      if (openDocuments === 0 && idleTimer === null) idleTimer = setTimeout(endIdleWorker, WORKER_IDLE_MS);
    }
    const destroyed = destroy();
    // After `destroy()`: the document takes no new font from the worker once it is destroyed.
    removeFontFaces(task.docId);
    sharedFaces?.release(task.docId);
    return destroyed;
  };
}

/** Character maps, standard fonts, colour profiles and image decoders, copied into the build under pdfjs/. */
export function pdfDataUrls(base: string = document.baseURI) {
  const root = new URL('./pdfjs/', base).href;
  return {
    cMapUrl: `${root}cmaps/`,
    cMapPacked: true,
    standardFontDataUrl: `${root}standard_fonts/`,
    wasmUrl: `${root}wasm/`,
    iccUrl: `${root}iccs/`,
  };
}

/** The total length from a `Content-Range: bytes a-b/total` header, or null. */
export function rangeTotal(header: string | null): number | null {
  const match = header?.match(/\/\s*(\d+)\s*$/);
  return match ? Number(match[1]) : null;
}

async function fetchRange(url: string, begin: number, end: number, signal: AbortSignal): Promise<Response> {
  const response = await fetch(url, { headers: { Range: `bytes=${begin}-${end - 1}` }, signal });
  if (!response.ok) throw new Error(`could not load ${url}: HTTP ${response.status}`);
  return response;
}

const asError = (error: unknown) => (error instanceof Error ? error : new Error(String(error)));

/** Serves pdf.js's byte-range requests from the asset route; a failed read is reported, not retried. */
class AssetRangeTransport extends PDFDataRangeTransport {
  readonly #url: string;
  readonly #abort = new AbortController();
  readonly #onFailure: (error: Error) => void;

  constructor(url: string, length: number, initialData: Uint8Array, onFailure: (error: Error) => void) {
    super(length, initialData);
    this.#url = url;
    this.#onFailure = onFailure;
  }

  override requestDataRange(begin: number, end: number) {
    fetchRange(this.#url, begin, end, this.#abort.signal)
      .then((response) => response.arrayBuffer())
      .then((buffer) => this.onDataRange(begin, new Uint8Array(buffer)))
      .catch((error: unknown) => {
        // Closing aborts the reads; that is no failure.
        if (!this.#abort.signal.aborted) this.#onFailure(asError(error));
      });
  }

  override abort() {
    this.#abort.abort();
  }
}

/** A size up to which the file is read whole, and how. */
interface WholeFile {
  upTo: number;
  read: () => Promise<Uint8Array>;
}

type Source = { data: Uint8Array } | { range: PDFDataRangeTransport; rangeChunkSize: number; disableAutoFetch: boolean };

/** A source and the promise that settles with the first failed read of it. */
interface Loading {
  source: Source;
  failed: Promise<Error>;
}

const neverFails = (): Promise<Error> => new Promise<Error>(() => {});

/**
 * How a stored file reaches pdf.js: the first chunk by a range request; when the route answers with
 * a range, the rest comes in ranges on demand, otherwise the whole file came at once. A file of at
 * most `whole.upTo` bytes is read whole instead.
 */
async function documentSource(url: string, whole?: WholeFile): Promise<Loading> {
  const response = await fetchRange(url, 0, RANGE_CHUNK_SIZE, new AbortController().signal);
  const first = new Uint8Array(await response.arrayBuffer());
  const total = response.status === 206 ? rangeTotal(response.headers.get('Content-Range')) : null;
  if (total === null || total <= first.length) return { source: { data: first }, failed: neverFails() };
  if (whole && total <= whole.upTo) return { source: { data: await whole.read() }, failed: neverFails() };
  let fail: (error: Error) => void = () => {};
  const failed = new Promise<Error>((resolve) => (fail = resolve));
  const range = new AssetRangeTransport(url, total, first, (error) => fail(error));
  return { source: { range, rangeChunkSize: RANGE_CHUNK_SIZE, disableAutoFetch: true }, failed };
}

/**
 * Up to this size a pass over every page (background indexing) reads the file whole: one request
 * instead of a round trip per range. A larger file (a scanned book) is read in ranges, so no copy
 * of the whole file sits in the page while its text is read.
 */
export const WHOLE_PASS_LIMIT = 64 * 1024 * 1024;

/** How a document is drawn, for a caller that differs from the readers. */
export interface PdfDrawOptions {
  /**
   * Glyphs drawn as paths from the bundled standard fonts instead of page fonts: no font face is
   * installed or looked up on the page (the Library's covers).
   */
  disableFontFace?: boolean;
  /**
   * The document installs faces of its own for its fonts, as pdf.js alone does, instead of sharing
   * those of the same font files with other documents (pdf.js's own viewer in the benchmark).
   */
  ownFontFaces?: boolean;
}

/** Opens a stored PDF through its asset address. Scripts and eval stay off; no annotation forms. */
export async function openPdf(filePath: string, draw: PdfDrawOptions = {}): Promise<OpenedPdf> {
  return openPdfUrl(assetUrl(filePath), draw);
}

/** `openPdf` for an address the page can fetch (the benchmark harness uses it directly). */
export async function openPdfUrl(url: string, draw: PdfDrawOptions = {}): Promise<OpenedPdf> {
  return openSource(await documentSource(url), draw);
}

/** Opens a stored PDF for a pass over every page: whole up to `wholeUpTo` bytes, in ranges above. */
export async function openPdfForPass(filePath: string, wholeUpTo = WHOLE_PASS_LIMIT): Promise<OpenedPdf> {
  return openSource(await documentSource(assetUrl(filePath), { upTo: wholeUpTo, read: () => fetchAssetBytes(filePath) }), {});
}

/** Opens a PDF already read into memory, with the readers' settings. */
export function openPdfBytes(data: Uint8Array): Promise<OpenedPdf> {
  return openSource({ source: { data }, failed: neverFails() }, {});
}

/** Rejects with the error once `failed` settles. */
export const rejectOnFailure = (failed: Promise<Error>): Promise<never> =>
  failed.then((error) => {
    throw error;
  });

async function openSource({ source, failed }: Loading, draw: PdfDrawOptions): Promise<OpenedPdf> {
  const { ownFontFaces = false, ...engine } = draw;
  const task = getDocument({
    ...source,
    worker: pdfWorker(),
    ...pdfDataUrls(),
    ...engine,
    isEvalSupported: false,
    enableXfa: false,
    stopAtErrors: false,
  });
  holdWorker(task);
  try {
    // A read that fails while the document opens would leave `task.promise` waiting.
    const pdf = await Promise.race([task.promise, rejectOnFailure(failed)]);
    // No font comes before the document is open: fonts come with its pages.
    if (!ownFontFaces) shareDocumentFonts(task, pdf);
    return { pdf, task, failed };
  } catch (error) {
    // Not waited for: the worker's answer to the closing may never come (see holdWorker).
    void task.destroy().catch(() => {});
    throw error;
  }
}

/** One set of text options for page texts and text layers, so offsets into a page text meet its spans. */
export const TEXT_CONTENT_OPTIONS = { includeMarkedContent: true, disableNormalization: true } as const;

/**
 * Page texts kept elsewhere, read once when first needed: the core's page index of a book holds the
 * same text for each page that has any, so a book opened again need not read every page through the
 * engine. A failed read counts as no page kept.
 */
export type StoredPageTexts = () => Promise<ReadonlyMap<number, string>>;

/** `StoredPageTexts` over `read`, which runs at most once. */
export function storedPageTexts(read: () => Promise<ReadonlyArray<{ page: number; text: string }>>): StoredPageTexts {
  let pages: Promise<ReadonlyMap<number, string>> | null = null;
  return () =>
    (pages ??= read().then(
      (list) => new Map(list.map((p) => [p.page, p.text])),
      (error: unknown) => {
        console.warn('stored page texts could not be read', error);
        return new Map();
      },
    ));
}

/**
 * The text of one page: its non-empty text items joined with one blank, taken from `stored` when it
 * holds the page. With a cache, callers that ask at once share one read; a failed read is dropped
 * from the cache so a later call tries again.
 */
export function pdfPageText(
  pdf: PDFDocumentProxy,
  pageNumber: number,
  cache?: PageTextCache,
  stored?: StoredPageTexts,
): Promise<string> {
  const cached = cache?.get(pageNumber);
  if (cached !== undefined) return cached;
  const text = stored
    ? stored().then((pages) => pages.get(pageNumber) ?? readPageText(pdf, pageNumber))
    : readPageText(pdf, pageNumber);
  if (cache) {
    cache.set(pageNumber, text);
    text.catch(() => {
      if (cache.get(pageNumber) === text) cache.delete(pageNumber);
    });
  }
  return text;
}

async function readPageText(pdf: PDFDocumentProxy, pageNumber: number): Promise<string> {
  const page = await pdf.getPage(pageNumber);
  const content = await page.getTextContent(TEXT_CONTENT_OPTIONS);
  return joinTextItems(content.items);
}

/** Text items (marked-content entries have no `str`) with a non-empty string, joined by single blanks. */
export function joinTextItems(items: ReadonlyArray<object>): string {
  const parts: string[] = [];
  for (const item of items) {
    if ('str' in item && typeof item.str === 'string' && item.str !== '') parts.push(item.str);
  }
  return parts.join(' ');
}
