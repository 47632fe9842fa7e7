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

/**
 * Resolves once the page has painted a frame and then had `gapMs` with nothing else to run: a timer
 * set after the paint that fires on time saw no long task. Gives up waiting after `limitMs`. Where
 * the engine has idle callbacks, the first one after the paint is used instead.
 */
export async function quietPage(gapMs = 50, limitMs = 1_000): Promise<void> {
  const started = performance.now();
  for (;;) {
    await nextPaint();
    if ('requestIdleCallback' in window) {
      await new Promise<void>((resolve) => requestIdleCallback(() => resolve(), { timeout: limitMs }));
      return;
    }
    const asked = performance.now();
    await new Promise((resolve) => setTimeout(resolve, gapMs));
    const now = performance.now();
    if (now - asked < gapMs * 1.5 || now - started >= limitMs) return;
  }
}
