// A test page for the PDF viewer, built apart from the app: the browser suite and the benchmark
// drive it through `window.harness`. "yardstick" mode shows the same file in pdf.js's own viewer.
import { getDocument, PDFWorker, type PDFDocumentProxy } from 'pdfjs-dist';
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';
import { useImperativeHandle, useRef, useState, type Ref } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import '../../kit/styles/theme.css';
import { captureRegionImage } from '../../reader/pdf/capture/captureRegion';
import type { CaptureMode, CapturedRegion } from '../../reader/pdf/capture/region';
import { RegionCapture } from '../../reader/pdf/capture/RegionCapture';
import { drawPageCanvas, viewportForWidth } from '../../books/drawPage';
import { openPdfUrl, pdfDataUrls, pdfPageText, type OpenedPdf } from '../../books/openPdf';
import { PdfThumbnail } from '../../reader/pdf/PdfThumbnail';
import { PdfViewer, type PdfViewerHandle, type PdfViewerProps } from '../../reader/pdf/PdfViewer';
import { snapSelectionToWords } from '../../reader/model/wordSnap';

type ViewerProps = Omit<PdfViewerProps, 'pdf' | 'ref'>;

interface Controls {
  setProps: (change: Partial<ViewerProps>) => void;
  setCapture: (mode: CaptureMode | null) => void;
  setThumbnails: (pages: number[]) => void;
}

const events = {
  positions: [] as unknown[],
  visiblePages: [] as number[],
  regions: [] as (CapturedRegion | null)[],
  cancels: 0,
};

function Harness({ pdf, initial, controlsRef, viewerRef }: {
  pdf: PDFDocumentProxy;
  initial: ViewerProps;
  controlsRef: Ref<Controls>;
  viewerRef: Ref<PdfViewerHandle>;
}) {
  const [props, setProps] = useState<ViewerProps>(initial);
  const [capture, setCapture] = useState<CaptureMode | null>(null);
  const [region, setRegion] = useState<CapturedRegion | null>(null);
  const [thumbnails, setThumbnails] = useState<number[]>([]);
  const pane = useRef<HTMLDivElement>(null);
  useImperativeHandle(controlsRef, () => ({
    setProps: (change) => setProps((p) => ({ ...p, ...change })),
    setCapture,
    setThumbnails,
  }));
  return (
    <div ref={pane} className="harness-pane">
      <PdfViewer
        {...props}
        pdf={pdf}
        ref={viewerRef}
        onPositionChange={(p) => events.positions.push(p)}
        onVisiblePageChange={(p) => events.visiblePages.push(p)}
      />
      {capture && (
        <RegionCapture
          containerRef={pane}
          mode={capture}
          region={region}
          onRegion={(r) => {
            events.regions.push(r);
            setRegion(r);
          }}
          onCancel={() => {
            events.cancels += 1;
            setRegion(null);
            setCapture(null);
          }}
        />
      )}
      {thumbnails.length > 0 && (
        <div className="harness-thumbs">
          {thumbnails.map((n) => (
            <PdfThumbnail key={n} pdf={pdf} pageNumber={n} width={120} />
          ))}
        </div>
      )}
    </div>
  );
}

/** Resolves when `test` holds, checked on every change below `root` (and right away). */
function whenDom(root: Node, test: () => boolean): Promise<void> {
  return new Promise((resolve) => {
    if (test()) return resolve();
    const observer = new MutationObserver(() => {
      if (!test()) return;
      observer.disconnect();
      resolve();
    });
    observer.observe(root, { childList: true, subtree: true });
  });
}

const pageSelector = (n: number) => `.pdf-viewer [data-page="${n}"]`;
const painted = (n: number) => document.querySelector(`${pageSelector(n)} > canvas`) !== null;
const fullyDrawn = (n: number) => painted(n) && document.querySelector(`${pageSelector(n)} .textLayer .endOfContent`) !== null;

let opened: OpenedPdf | null = null;
let shown: Root | null = null;
let viewer: PdfViewerHandle | null = null;
let controls: Controls | null = null;
let yardstick: {
  viewer: { currentPageNumber: number; currentScale: number };
  state: (page: number) => PageState;
  until: (test: () => boolean) => Promise<void>;
} | null = null;

/** Where a page stands: its picture painted; its text layer complete too. */
interface PageState {
  painted: boolean;
  drawn: boolean;
}

const ourState = (page: number): PageState => ({ painted: painted(page), drawn: fullyDrawn(page) });

async function openViewer(url: string, initial: ViewerProps = { zoom: 1 }) {
  const start = performance.now();
  opened = await openPdfUrl(url);
  const root = document.getElementById('root')!;
  const viewerRef = (h: PdfViewerHandle | null) => void (viewer = h);
  const controlsRef = (c: Controls | null) => void (controls = c);
  shown = createRoot(root);
  shown.render(<Harness pdf={opened.pdf} initial={initial} viewerRef={viewerRef} controlsRef={controlsRef} />);
  await whenDom(root, () => painted(1));
  const firstPaint = performance.now() - start;
  await whenDom(root, () => fullyDrawn(1));
  return { firstPaint, firstFull: performance.now() - start, pages: opened.pdf.numPages };
}

/** Unmounts the viewer, as a reader closing its book does. */
function closeViewer() {
  shown?.unmount();
  shown = null;
  viewer = null;
}

async function openYardstick(url: string) {
  const start = performance.now();
  const pdfjs = await import('pdfjs-dist');
  (globalThis as unknown as { pdfjsLib: unknown }).pdfjsLib = pdfjs;
  await import('pdfjs-dist/web/pdf_viewer.css');
  const { EventBus, PDFViewer } = await import('pdfjs-dist/web/pdf_viewer.mjs');
  opened = await openPdfUrl(url, { ownFontFaces: true });
  const container = document.createElement('div');
  container.className = 'harness-yardstick';
  const inner = document.createElement('div');
  inner.className = 'pdfViewer';
  container.append(inner);
  document.getElementById('root')!.append(container);
  const eventBus = new EventBus();
  // Tests of a page's state, checked on every event and change.
  const checks = new Set<() => void>();
  const recheck = () => checks.forEach((check) => check());
  eventBus.on('pagerendered', recheck);
  eventBus.on('textlayerrendered', recheck);
  new MutationObserver(recheck).observe(inner, { childList: true, subtree: true });
  // The column of our viewer: the pane width less 48 px, at most 1,400 px.
  const first = (await opened.pdf.getPage(1)).getViewport({ scale: 1 });
  const width = Math.min(1400, container.clientWidth - 48);
  const pdfViewer = new PDFViewer({ container, viewer: inner, eventBus, textLayerMode: 1, annotationMode: 0 });
  eventBus.on('pagesinit', () => (pdfViewer.currentScale = width / (first.width * (96 / 72))));
  pdfViewer.setDocument(opened.pdf);
  const FINISHED = 3;
  const state = (page: number): PageState => {
    const view = pdfViewer.getPageView(page - 1) as { renderingState: number; div: HTMLElement } | undefined;
    const canvas = view?.renderingState === FINISHED;
    return { painted: canvas, drawn: canvas && view.div.querySelector('.textLayer .endOfContent') !== null };
  };
  const until = (test: () => boolean) =>
    new Promise<void>((resolve) => {
      if (test()) return resolve();
      const check = () => {
        if (!test()) return;
        checks.delete(check);
        resolve();
      };
      checks.add(check);
    });
  await until(() => state(1).painted);
  const firstPaint = performance.now() - start;
  await until(() => state(1).drawn);
  yardstick = { viewer: pdfViewer, state, until };
  return { firstPaint, firstFull: performance.now() - start, pages: opened.pdf.numPages };
}

const pageState = (page: number) => (yardstick ? yardstick.state(page) : ourState(page));
const untilState = (test: () => boolean) => (yardstick ? yardstick.until(test) : whenDom(document.body, test));

/** Times from the jump to `page` until it is painted and until it is fully drawn, text layer included. */
async function turn(page: number): Promise<{ painted: number; drawn: number }> {
  const start = performance.now();
  let paintedAt = 0;
  const paintedFirst = untilState(() => pageState(page).painted).then(() => (paintedAt = performance.now()));
  const drawn = untilState(() => pageState(page).drawn);
  if (yardstick) yardstick.viewer.currentPageNumber = page;
  else viewer!.goToPage(page);
  await Promise.all([paintedFirst, drawn]);
  return { painted: paintedAt - start, drawn: performance.now() - start };
}

const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
const scrollerOf = () => document.querySelector<HTMLElement>('.pdf-viewer, .harness-yardstick')!;

/** The numbers of the pages any part of which is in the view. */
function pagesInView(scroller: HTMLElement): number[] {
  const view = scroller.getBoundingClientRect();
  return [...scroller.querySelectorAll<HTMLElement>('[data-page], [data-page-number]')]
    .filter((element) => {
      const box = element.getBoundingClientRect();
      return box.bottom > view.top && box.top < view.bottom;
    })
    .map((element) => Number(element.dataset.page ?? element.dataset.pageNumber));
}

/**
 * A fast flick of the wheel: `pages` pages down in `frames` frames, fast at first and slowing as a
 * flick's momentum does. Answers the time from its end until every page in view is painted.
 */
async function flick(pages: number, frames: number): Promise<number> {
  const scroller = scrollerOf();
  const pageHeight = scroller.scrollHeight / opened!.pdf.numPages;
  const from = scroller.scrollTop;
  for (let i = 1; i <= frames; i++) {
    const share = 1 - (1 - i / frames) ** 2;
    scroller.scrollTop = from + share * pages * pageHeight;
    await frame();
  }
  const start = performance.now();
  // The pages the flick ended on, once the viewer has placed them.
  await frame();
  const shown = pagesInView(scroller);
  if (shown.length === 0) throw new Error(`no page in view at ${scroller.scrollTop}`);
  await untilState(() => shown.every((page) => pageState(page).painted));
  return performance.now() - start;
}

/** Canvases in the page that hold a backing store. */
function canvasStats() {
  const canvases = [...document.querySelectorAll('canvas')].filter((c) => c.width * c.height > 0);
  return { count: canvases.length, pixels: canvases.reduce((sum, c) => sum + c.width * c.height, 0) };
}

const heap = () => (performance as unknown as { memory?: { usedJSHeapSize: number } }).memory?.usedJSHeapSize ?? 0;

/** Scrolls through `count` pages one screen at a time; peak heap and canvases seen on the way. */
async function scrollPages(count: number) {
  const scroller = scrollerOf();
  const pageHeight = scroller.scrollHeight / opened!.pdf.numPages;
  let peakHeap = heap();
  let peakCanvases = 0;
  let peakPixels = 0;
  for (let top = 0; top < pageHeight * count; top += scroller.clientHeight * 0.9) {
    scroller.scrollTop = top;
    await frame();
    await frame();
    const stats = canvasStats();
    peakCanvases = Math.max(peakCanvases, stats.count);
    peakPixels = Math.max(peakPixels, stats.pixels);
    peakHeap = Math.max(peakHeap, heap());
  }
  return { peakHeap, peakCanvases, peakPixels, reachedPage: Math.round(scroller.scrollTop / pageHeight) + 1 };
}

async function captureImage(region: CapturedRegion, rotation = 0) {
  const result = await captureRegionImage(opened!.pdf, region, rotation);
  const bitmap = await createImageBitmap(new Blob([result.png as BlobPart], { type: 'image/png' }));
  const canvas = document.createElement('canvas');
  canvas.width = bitmap.width;
  canvas.height = bitmap.height;
  const context = canvas.getContext('2d')!;
  context.drawImage(bitmap, 0, 0);
  const alpha = (x: number, y: number) => context.getImageData(x, y, 1, 1).data[3];
  const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
  let dark = 0;
  for (let i = 0; i < pixels.length; i += 4) if (pixels[i + 3]! > 0 && pixels[i]! + pixels[i + 1]! + pixels[i + 2]! < 300) dark += 1;
  return {
    width: bitmap.width,
    height: bitmap.height,
    text: result.text,
    anchor: result.anchor,
    cornerAlpha: alpha(0, 0),
    darkShare: dark / (canvas.width * canvas.height),
    centreAlpha: alpha(Math.floor(bitmap.width / 2), Math.floor(bitmap.height / 2)),
    isPng: result.png[0] === 0x89 && result.png[1] === 0x50,
  };
}

/** Closes books while others open, as a reader and the cover pass do; answers the opens that failed. */
async function openWhileClosing(url: string) {
  const failures: string[] = [];
  for (let round = 0; round < 10; round++) {
    const open = await Promise.all(Array.from({ length: 4 }, () => openPdfUrl(url)));
    const closing = open.map((o) => o.task.destroy());
    const again = await Promise.allSettled(Array.from({ length: 4 }, (_, k) => new Promise((r) => setTimeout(r, k)).then(() => openPdfUrl(url))));
    await Promise.all(closing);
    for (const result of again) {
      if (result.status === 'rejected') failures.push(String(result.reason));
      else await result.value.task.destroy();
    }
  }
  return failures;
}

/** Page `n` of `pdf` drawn 600 CSS px wide at one pixel per px, as its pixels' bytes. */
async function pagePixels(pdf: PDFDocumentProxy, n: number): Promise<number[]> {
  const page = await pdf.getPage(n);
  const canvas = document.createElement('canvas');
  await drawPageCanvas(page, canvas, viewportForWidth(page, 600, 0), 1).promise;
  return Array.from(canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height).data);
}

/**
 * Opens `url` twice in turn, drawing page `n` each time, then once more through plain pdf.js on a
 * worker of its own. Answers the font faces made at each of our openings, the families of the
 * faces left on the page, and whether each of our drawings has the same pixels as plain pdf.js's.
 */
async function reopenFonts(url: string, n: number) {
  const made: number[] = [];
  const drawings: number[][] = [];
  const Native = window.FontFace;
  let count = 0;
  window.FontFace = class extends Native {
    constructor(...args: ConstructorParameters<typeof FontFace>) {
      super(...args);
      count += 1;
    }
  };
  try {
    for (let opening = 0; opening < 2; opening++) {
      count = 0;
      const { pdf, task } = await openPdfUrl(url);
      drawings.push(await pagePixels(pdf, n));
      made.push(count);
      await task.destroy();
    }
  } finally {
    window.FontFace = Native;
  }
  const port = new Worker(workerUrl, { type: 'module' });
  const worker = PDFWorker.create({ port });
  const plainTask = getDocument({ url, worker, ...pdfDataUrls(), isEvalSupported: false });
  const plain = await pagePixels(await plainTask.promise, n);
  const families = [...document.fonts].map((f) => f.family);
  await plainTask.destroy();
  worker.destroy();
  port.terminate();
  const same = (a: number[]) => a.length === plain.length && a.every((v, i) => v === plain[i]);
  const dark = plain.filter((v, i) => i % 4 === 0 && v < 100).length;
  return { made, families, sameAsPlain: drawings.map(same), dark };
}

/**
 * Selects from `from.at` characters into the span reading `from.text` to `to.at` into the span
 * reading `to.text` on page `n`, snaps the selection to words and answers its text.
 */
function snapSelection(n: number, from: { text: string; at: number }, to: { text: string; at: number }) {
  const spans = [...document.querySelectorAll(`${pageSelector(n)} .textLayer span`)];
  const node = (text: string) => {
    const span = spans.find((s) => s.textContent === text);
    if (!span?.firstChild) throw new Error(`no span reads "${text}" on page ${n}`);
    return span.firstChild;
  };
  const selection = getSelection()!;
  selection.setBaseAndExtent(node(from.text), from.at, node(to.text), to.at);
  snapSelectionToWords(selection);
  return selection.toString();
}

const harness = {
  snapSelection,
  openViewer,
  closeViewer,
  openWhileClosing,
  reopenFonts,
  openYardstick,
  turn,
  flick,
  scrollPages,
  canvasStats,
  captureImage,
  events,
  pageText: (page: number) => pdfPageText(opened!.pdf, page),
  viewer: () => viewer!,
  controls: () => controls!,
  fullyDrawn,
};
(window as unknown as { harness: typeof harness }).harness = harness;
