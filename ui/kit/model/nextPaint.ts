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
