// The overflow mark of card nodes: which text blocks are taller than their boxes, read for every
// waiting card in one task after the frame that drew them (laid out by then, so the reads cost little
// and that frame is not made longer), and read once more when the web fonts have finished loading.
// A read right after the page changed makes the browser lay it out again; read one card at a time as
// each is drawn, that is one layout per card, so a frame that draws many cards (a map opening, a pan)
// would lay the page out as many times. Asking for the fonts' state costs a style pass as well, so it
// is asked once per frame of reads, not once per card.

import { afterNextPaint } from '../../../kit/model/nextPaint';

interface Check {
  element: Element;
  report: (overflowing: boolean) => void;
  afterFonts: boolean;
}

const live = new Set<Check>();
const waiting = new Set<Check>();
let pending: (() => void) | null = null;

/** Content taller than its box by more than a pixel. */
const overflows = (el: Element) => el.scrollHeight > el.clientHeight + 1;

/** Whether the text block or any paragraph in it overflows. */
export const textOverflows = (block: Element) => overflows(block) || [...block.children].some(overflows);

function queue(check: Check) {
  waiting.add(check);
  pending ??= afterNextPaint(runChecks);
}

function runChecks() {
  pending = null;
  const checks = [...waiting];
  waiting.clear();
  // Every read before any report, so the page is laid out once for all of them.
  const results = checks.map((c) => textOverflows(c.element));
  checks.forEach((c, i) => c.report(results[i]!));
  const first = checks.filter((c) => !c.afterFonts);
  if (first.length === 0 || !document.fonts) return;
  void document.fonts.ready.then(() => {
    for (const c of first) {
      c.afterFonts = true;
      if (live.has(c)) queue(c);
    }
  });
}

/**
 * Reads whether `element`'s text overflows in the next animation frame, together with every other
 * card waiting, and again once the fonts are ready; passes each answer to `report`. Answers a
 * function that drops the check (the card's text changed or the card is gone).
 */
export function checkOverflow(element: Element, report: (overflowing: boolean) => void): () => void {
  const check: Check = { element, report, afterFonts: false };
  live.add(check);
  queue(check);
  return () => {
    live.delete(check);
    waiting.delete(check);
  };
}
