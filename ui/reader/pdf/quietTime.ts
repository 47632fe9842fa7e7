// The quiet after the viewer's own scrolls: the scroll events a jump causes are no new place of the
// reader's. The quiet lasts from the jump's asking until `minMs` after it has landed, however long the
// frames in between take on a busy machine.

export interface QuietTime {
  /** True from a `hush` until `minMs` after the last `landed`. */
  readonly quiet: boolean;
  /** A scroll of the viewer's own is asked: quiet until it has landed. */
  hush(): void;
  /** The scroll asked last has been made: the quiet ends `minMs` from now unless hushed again. */
  landed(): void;
  dispose(): void;
}

export function quietTime(minMs: number): QuietTime {
  let waiting = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const stopTimer = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
  };
  return {
    get quiet() {
      return waiting || timer !== undefined;
    },
    hush() {
      stopTimer();
      waiting = true;
    },
    landed() {
      stopTimer();
      waiting = false;
      timer = setTimeout(() => (timer = undefined), minMs);
    },
    dispose() {
      stopTimer();
      waiting = false;
    },
  };
}
