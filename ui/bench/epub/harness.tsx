// Benchmark page (not part of the application): opens one book either in the reader's book view or in
// the renderer's own element without cleaning or styling, and times the first painted section and
// page turns. The runner reads `window.__bench`.
import { createRoot } from 'react-dom/client';
import { useRef } from 'react';
import type { FoliateView } from 'foliate-js/view.js';
import { EpubView, type EpubViewHandle } from '../../reader/epub/components/EpubView';
import { DEFAULT_LOOK } from '../../reader/epub/model/epubStyles';

interface BenchResult {
  openMs: number;
  pageMs: number[];
}

declare global {
  interface Window {
    __bench?: BenchResult | { error: string };
  }
}

const params = new URLSearchParams(location.search);
const mode = params.get('mode') ?? 'ours';
const filePath = params.get('file') ?? '';
const turns = Number(params.get('turns') ?? '10');
const started = performance.now();
const shownDocuments = () => document.querySelector<FoliateView>('foliate-view')?.renderer.getContents() ?? [];
const decoded = () => Promise.all(shownDocuments().flatMap(({ doc }) => Array.from(doc.images, (image) => image.decode().catch(() => undefined))));
// The same painted state in both modes: the shown section's images decoded, then two frames.
async function painted(): Promise<number> {
  await decoded();
  return new Promise<number>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now()))));
}

/**
 * The time a page turn works: until the new place is reported, its images decoded and its layout
 * done. Not until the turn's promise settles (the renderer then holds its lock a tenth of a second
 * longer, doing nothing) nor until frames are painted (whole frames would hide the work within them).
 */
async function turn(next: () => Promise<void>): Promise<number> {
  const t = performance.now();
  const moved = nextRelocate();
  const turned = next();
  await moved;
  await decoded();
  for (const { doc } of shownDocuments()) void doc.documentElement.getBoundingClientRect();
  const ms = performance.now() - t;
  await turned;
  await painted();
  return ms;
}

// The renderer also reports the place again while a section settles; a turn has arrived only when
// the reported place differs from the one before it.
let shownCfi: string | null = null;
let relocated: { done: () => void; from: string | null } | null = null;
const nextRelocate = () => new Promise<void>((done) => (relocated = { done, from: shownCfi }));
const onRelocate = (cfi: string) => {
  if (params.has('debug')) console.log('relocate', performance.now() - started, cfi);
  shownCfi = cfi;
  const waiting = relocated;
  if (!waiting || waiting.from === cfi) return;
  relocated = null;
  waiting.done();
};

async function measure(next: () => Promise<void>, first: Promise<void>) {
  await first;
  const openMs = (await painted()) - started;
  const pageMs: number[] = [];
  for (let i = 0; i < turns; i++) pageMs.push(await turn(next));
  window.__bench = { openMs, pageMs };
}

const fail = (error: unknown) => (window.__bench = { error: String(error) });
const root = document.getElementById('root')!;

if (mode === 'bare') {
  (async () => {
    const { makeBook } = await import('foliate-js/view.js');
    const blob = await (await fetch('/asset' + filePath)).blob();
    const view = document.createElement('foliate-view') as FoliateView;
    view.style.cssText = 'display:block;width:100%;height:100%';
    view.addEventListener('relocate', (e) => onRelocate((e as CustomEvent<{ cfi: string }>).detail.cfi));
    root.append(view);
    const first = nextRelocate();
    await view.open(await makeBook(new File([blob], 'book.epub')));
    await view.init({ showTextStart: true });
    await measure(() => view.next(), first);
  })().catch(fail);
} else {
  const first = nextRelocate();
  function Bench() {
    const ref = useRef<EpubViewHandle>(null);
    return (
      <EpubView
        ref={ref}
        filePath={filePath}
        fileName="book.epub"
        initialCfi={null}
        cards={[]}
        look={DEFAULT_LOOK}
        onRelocate={(location) => onRelocate(location.cfi)}
        onReady={() => void measure(() => ref.current!.next(), first).catch(fail)}
        onError={fail}
      />
    );
  }
  createRoot(root).render(<Bench />);
}
