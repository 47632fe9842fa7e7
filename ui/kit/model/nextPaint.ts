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
 * Calls `then` once the page's next frame has been painted and the page is then idle (or after
 * `limitMs` at the latest), so work nobody sees yet never delays the frame after it. Answers a
 * function that cancels it.
 */
export function afterPaintWhenIdle(then: () => void, limitMs = 500): () => void {
  let idle: number | undefined;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const cancelPaint = afterNextPaint(() => {
    if ('requestIdleCallback' in window) idle = requestIdleCallback(then, { timeout: limitMs });
    else timer = setTimeout(then);
  });
  return () => {
    cancelPaint();
    if (idle !== undefined) cancelIdleCallback(idle);
    clearTimeout(timer);
  };
}
