// Scrolling one scroll box to show an element inside it. Unlike `scrollIntoView`, no box around
// it moves: not the window and not the panes of the workspace, which clip their content.

export type ScrollBlock = 'center' | 'nearest';

/** The scrollTop that shows [top, bottom) (box coordinates) in a view of `height`, or null to stay. */
export function scrollTopFor(current: number, height: number, top: number, bottom: number, block: ScrollBlock): number | null {
  if (block === 'center') return Math.max(0, current + (top + bottom) / 2 - height / 2);
  if (top < 0) return Math.max(0, current + top);
  if (bottom > height) return current + Math.min(top, bottom - height);
  return null;
}

/**
 * Scrolls `scroller` (an ancestor of `element`) so that the element shows: vertically by `block`,
 * and sideways by `inline` when given (a page zoomed wider than the view).
 */
export function scrollWithin(scroller: HTMLElement, element: Element, block: ScrollBlock, smooth = false, inline: ScrollBlock | null = null) {
  const view = scroller.getBoundingClientRect();
  const box = element.getBoundingClientRect();
  const top = box.top - view.top - scroller.clientTop;
  const left = box.left - view.left - scroller.clientLeft;
  const nextTop = scrollTopFor(scroller.scrollTop, scroller.clientHeight, top, top + box.height, block);
  const nextLeft = inline === null ? null : scrollTopFor(scroller.scrollLeft, scroller.clientWidth, left, left + box.width, inline);
  if (nextTop === null && nextLeft === null) return;
  const to = { top: nextTop ?? scroller.scrollTop, left: nextLeft ?? scroller.scrollLeft };
  if (smooth) scroller.scrollTo({ ...to, behavior: 'smooth' });
  else {
    scroller.scrollTop = to.top;
    scroller.scrollLeft = to.left;
  }
}

/**
 * Calls `then` once `scroller` has gone `quietMs` without a scroll event: when a smooth scroll has
 * landed, however long its frames take on a busy machine (at once plus `quietMs` when nothing
 * scrolls). Returns a function that ends the wait unanswered.
 */
export function whenScrollSettles(scroller: HTMLElement, quietMs: number, then: () => void): () => void {
  const settled = () => {
    scroller.removeEventListener('scroll', moved);
    then();
  };
  let timer = window.setTimeout(settled, quietMs);
  function moved() {
    window.clearTimeout(timer);
    timer = window.setTimeout(settled, quietMs);
  }
  scroller.addEventListener('scroll', moved, { passive: true });
  return () => {
    window.clearTimeout(timer);
    scroller.removeEventListener('scroll', moved);
  };
}
