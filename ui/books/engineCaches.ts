// pdf.js's worker keeps, for each open document, every font it translated and the resources of
// every page it read until the document closes, and the page keeps every font it was sent. A read
// of a long book's every page (its indexing, a find, paging through it) holds them all at once: a
// 930-page music reference of hundreds of font subsets grows the worker's heap by about a hundred
// megabytes, and the engine's allocator keeps a good part of such a peak resident after the worker
// has ended, pinned by the page's own objects made meanwhile. So once `PAGES_PER_CLEANUP` pages of
// a document have been read or drawn, its caches are emptied (pdf.js's own viewer does so when it
// falls idle), at a moment when none of its pages is being drawn: a drawing needs the fonts it was
// sent. Font faces stay on the page; a font needed again is translated again.

/** The part of a pdf.js document this reads: its `cleanup(keepLoadedFonts)`. */
export interface CleanableDocument {
  cleanup(keepLoadedFonts?: boolean): Promise<void>;
}

/** Pages read or drawn between two cleanups of a document's caches. */
export const PAGES_PER_CLEANUP = 32;

interface Pass {
  pages: number;
  drawings: number;
  cleaning: boolean;
}

const passes = new WeakMap<CleanableDocument, Pass>();

function passOf(pdf: CleanableDocument): Pass {
  let pass = passes.get(pdf);
  if (!pass) {
    pass = { pages: 0, drawings: 0, cleaning: false };
    passes.set(pdf, pass);
  }
  return pass;
}

function cleanIfDue(pdf: CleanableDocument, pass: Pass) {
  if (pass.pages < PAGES_PER_CLEANUP || pass.drawings > 0 || pass.cleaning) return;
  pass.pages = 0;
  pass.cleaning = true;
  // pdf.js refuses (rejects) when a drawing started meanwhile, after the worker's caches went:
  // the page's fonts then go at a later cleanup.
  pdf
    .cleanup(true)
    .catch(() => {})
    .finally(() => {
      pass.cleaning = false;
    });
}

/** A page of `pdf` was read or drawn through the engine. */
export function notePageRead(pdf: CleanableDocument) {
  const pass = passOf(pdf);
  pass.pages += 1;
  cleanIfDue(pdf, pass);
}

/**
 * A drawing of one of `pdf`'s pages starts: no cleanup runs until the returned function has been
 * called (once or more), which counts the page as drawn.
 */
export function startDrawing(pdf: CleanableDocument): () => void {
  const pass = passOf(pdf);
  pass.drawings += 1;
  let ended = false;
  return () => {
    if (ended) return;
    ended = true;
    pass.drawings -= 1;
    pass.pages += 1;
    cleanIfDue(pdf, pass);
  };
}
