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

/** Scrolls `scroller` (an ancestor of `element`) vertically so that the element shows. */
export function scrollWithin(scroller: HTMLElement, element: Element, block: ScrollBlock, smooth = false) {
  const view = scroller.getBoundingClientRect();
  const box = element.getBoundingClientRect();
  const top = box.top - view.top - scroller.clientTop;
  const next = scrollTopFor(scroller.scrollTop, scroller.clientHeight, top, top + box.height, block);
  if (next === null) return;
  if (smooth) scroller.scrollTo({ top: next, behavior: 'smooth' });
  else scroller.scrollTop = next;
}
