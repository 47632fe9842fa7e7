import type { EmbedRun } from '../../shell/bridge/types';

export interface RunNotice {
  /** A warning when passages were left out, else a plain note. */
  kind: 'warning' | 'info';
  title: string;
  description: string;
}

const passages = (count: number) => `${count} ${count === 1 ? 'passage' : 'passages'}`;

/**
 * The one notice of a run that left passages out or embedded some from their first part only, or
 * null when it embedded all it was given whole.
 */
export function embedRunNotice(run: EmbedRun): RunNotice | null {
  const skipped = run.skipped ?? 0;
  const shortened = run.shortened ?? 0;
  const limit = `the model server takes at most ${run.tokenLimit ?? 0} tokens at once`;
  if (skipped > 0) {
    const also = shortened > 0 ? ` ${shortened} more ${shortened === 1 ? 'passage was' : 'passages were'} embedded from their first part: ${limit}.` : '';
    return {
      kind: 'warning',
      title: `${passages(skipped)} could not be embedded`,
      description: `The model server said: ${run.skipReason ?? 'no reason given'}. They are still found by their words; the next run tries them again.${also}`,
    };
  }
  if (shortened === 0) return null;
  return {
    kind: 'info',
    title: `${passages(shortened)} embedded from their first part`,
    description: `The whole text is still found by its words and cited whole; ${limit}.`,
  };
}
