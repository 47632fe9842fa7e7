/**
 * Calls `then` once the page's next frame has been painted: a timer set in a frame's callback
 * runs after that frame's paint. Answers a function that cancels it.
 */
export function afterNextPaint(then: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => (timer = setTimeout(then)));
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}

/** Resolves once the page's next frame has been painted. */
export const nextPaint = () => new Promise<void>((resolve) => afterNextPaint(resolve));

/** Resolves with the time of the page's next frame, once that frame has been painted. */
const paintedFrame = () =>
  new Promise<number>((resolve) => {
    let at = 0;
    requestAnimationFrame((time) => {
      at = time;
      setTimeout(() => resolve(at));
    });
  });

/**
 * Resolves once the page has painted two frames in a row less than `gapMs` apart, so nothing long
 * ran between them; gives up waiting after `limitMs`.
 */
export async function quietPage(gapMs = 50, limitMs = 1_000): Promise<void> {
  const started = performance.now();
  let last = await paintedFrame();
  while (performance.now() - started < limitMs) {
    const next = await paintedFrame();
    if (next - last < gapMs) return;
    last = next;
  }
}

/**
 * Calls `then` once the page has painted `frames` more frames and is then idle (or `limitMs` after
 * that at the latest): for work nobody sees yet, which then neither delays those first frames nor
 * the ones that follow them at once. Answers a function that cancels it.
 */
export function afterFramesWhenIdle(then: () => void, frames = 2, limitMs = 500): () => void {
  let cancel = () => {};
  const step = (left: number) => {
    if (left > 0) {
      cancel = afterNextPaint(() => step(left - 1));
    } else if ('requestIdleCallback' in window) {
      const idle = requestIdleCallback(then, { timeout: limitMs });
      cancel = () => cancelIdleCallback(idle);
    } else {
      const timer = setTimeout(then);
      cancel = () => clearTimeout(timer);
    }
  };
  step(frames);
  return () => cancel();
}
