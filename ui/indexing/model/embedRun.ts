import type { EmbedRun } from '../../shell/bridge/types';

export interface SkippedNotice {
  title: string;
  description: string;
}

/** The one notice of a run that left passages out, or null when it embedded all it was given. */
export function skippedNotice(run: EmbedRun): SkippedNotice | null {
  const count = run.skipped ?? 0;
  if (count === 0) return null;
  return {
    title: `${count} ${count === 1 ? 'passage' : 'passages'} could not be embedded`,
    description: `The model server said: ${run.skipReason ?? 'no reason given'}. They are still found by their words; the next run tries them again.`,
  };
}
