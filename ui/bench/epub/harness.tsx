// Benchmark page (not part of the application): opens one book either in the reader's book view or in
// the renderer's own element without cleaning or styling, and times the first painted section and
// page turns. The runner reads `window.__bench`.
import { createRoot } from 'react-dom/client';
import { useRef, useState } from 'react';
import type { FoliateView } from 'foliate-js/view.js';
import { EpubView, type EpubViewHandle } from '../../reader/epub/components/EpubView';
import { DEFAULT_LOOK } from '../../reader/epub/model/epubStyles';
import { FindInDocument } from '../../reader/components/FindInDocument';

/** One page turn: its time, and whether it brought the next section in (loaded, cleaned, styled). */
interface Turn {
  ms: number;
  newSection: boolean;
}

interface BenchResult {
  openMs: number;
  turns: Turn[];
}

/** A find over the whole book: from the search's start to its results painted. */
interface FindResult {
  ms: number;
  count: number;
}

declare global {
  interface Window {
    __bench?: BenchResult | { error: string };
    /** The renderer alone: runs a find for the query. */
    __runFind?: (query: string) => Promise<FindResult>;
    /** The reader: set once the find panel is shown; the runner types the query into it. */
    __findPanel?: boolean;
    __find?: FindResult;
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

/** The spine step of a place ("epubcfi(/6/14!/4/2/1:0)" gives "14"). */
const sectionOf = (cfi: string | null) => cfi?.match(/^epubcfi\(\/6\/(\d+)!/)?.[1] ?? null;

/** The shown place laid out: its images decoded and its layout done; answers the time then. */
async function laidOut(): Promise<number> {
  await decoded();
  for (const { doc } of shownDocuments()) void doc.documentElement.getBoundingClientRect();
  return performance.now();
}

/**
 * The time a page turn works: until the last new place it reports is laid out. A turn from a
 * section's last page first shows the blank page after it and only then loads, cleans and styles
 * the next section, so the first new place is not the end of it. Not until the turn's promise
 * settles (the renderer then holds its lock a tenth of a second longer, doing nothing) nor until
 * frames are painted (whole frames would hide the work within them).
 */
async function turn(next: () => Promise<void>): Promise<Turn> {
  const t = performance.now();
  const from = sectionOf(shownCfi);
  let arrived: Promise<number> | null = null;
  arrival = () => (arrived = laidOut());
  await next();
  arrival = null;
  if (!arrived) throw new Error(`a page turn from ${shownCfi} reported no new place`);
  const ms = (await arrived) - t;
  await painted();
  return { ms, newSection: sectionOf(shownCfi) !== from };
}

// The renderer also reports the place again while a section settles; a place is new only when it
// differs from the one before it.
let shownCfi: string | null = null;
let relocated: { done: () => void; from: string | null } | null = null;
let arrival: (() => void) | null = null;
const nextRelocate = () => new Promise<void>((done) => (relocated = { done, from: shownCfi }));
const onRelocate = (cfi: string) => {
  if (params.has('debug')) console.log('relocate', performance.now() - started, cfi);
  const moved = cfi !== shownCfi;
  shownCfi = cfi;
  if (moved) arrival?.();
  const waiting = relocated;
  if (!waiting || waiting.from === cfi) return;
  relocated = null;
  waiting.done();
};

async function measure(next: () => Promise<void>, first: Promise<void>) {
  await first;
  const openMs = (await painted()) - started;
  const shown: Turn[] = [];
  for (let i = 0; i < turns; i++) shown.push(await turn(next));
  window.__bench = { openMs, turns: shown };
}

const fail = (error: unknown) => (window.__bench = { error: String(error) });
const root = document.getElementById('root')!;

/** Resolves when `.find-count` shows a count, with the time then. */
const countShown = () =>
  new Promise<number>((done) => {
    const seen = () => {
      if (!/^\d+ match(es)?$/.test(document.querySelector('.find-count')?.textContent ?? '')) return false;
      observer.disconnect();
      done(performance.now());
      return true;
    };
    const observer = new MutationObserver(seen);
    if (!seen()) observer.observe(document.body, { childList: true, subtree: true, characterData: true });
  });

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
    window.__runFind = async (query) => {
      const t = performance.now();
      let count = 0;
      for await (const result of view.search({ query })) {
        if (result === 'done') break;
        if ('subitems' in result) count += result.subitems.length;
      }
      return { ms: (await painted()) - t, count };
    };
  })().catch(fail);
} else {
  const first = nextRelocate();
  function Bench() {
    const ref = useRef<EpubViewHandle>(null);
    const [finding, setFinding] = useState(false);
    // Timed from the panel's call (after its pause for typing) to the count painted.
    const runSearch = async (query: string, signal: AbortSignal) => {
      const t = performance.now();
      const shown = countShown();
      const found = await ref.current!.search(query, signal);
      void shown.then(async () => (window.__find = { ms: (await painted()) - t, count: found.length }));
      return found;
    };
    const measureAll = async () => {
      await measure(() => ref.current!.next(), first);
      if (!params.has('find')) return;
      setFinding(true);
      window.__findPanel = true;
    };
    return (
      <>
        {finding && (
          <div style={{ position: 'fixed', top: 0, right: 0, width: 288, background: 'white', zIndex: 1 }}>
            <FindInDocument runSearch={runSearch} onJump={() => {}} />
          </div>
        )}
        <EpubView
        ref={ref}
        filePath={filePath}
        fileName="book.epub"
        initialCfi={null}
        cards={[]}
        look={DEFAULT_LOOK}
        onRelocate={(location) => onRelocate(location.cfi)}
        onReady={() => void measureAll().catch(fail)}
        onError={fail}
        />
      </>
    );
  }
  createRoot(root).render(<Bench />);
}
