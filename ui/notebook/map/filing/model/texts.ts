import type { FilingPlan } from './analysis';
import { planHasWork } from './analysis';

export const filingMenuLabel = (analysing: boolean): string => (analysing ? 'Reading chapters…' : 'File unfiled cards by chapter');

export interface FilingDialogTexts {
  description: string;
  rows: { key: string; heading: string; count: string }[];
  /** The duplicate, unplaced and problem lines, in that order. */
  notes: string[];
  dismiss: 'Cancel' | 'Close';
  /** The action button, or null when there is nothing to do. */
  action: string | null;
}

export function filingDialogTexts(plan: FilingPlan): FilingDialogTexts {
  const work = planHasWork(plan);
  const reused = plan.buckets.filter((b) => b.destination !== null).length;
  const created = plan.buckets.length - reused;
  const merging = plan.duplicates.length;
  const notes: string[] = [];
  if (merging > 0) notes.push(`${merging} duplicate chapter groups will be merged into their fullest existing group.`);
  if (plan.unplaced > 0) notes.push(`${plan.unplaced} stay where they are — no chapter could be told for them.`);
  notes.push(...plan.problems);
  return {
    description: work
      ? `${plan.cardCount} unfiled cards: ${reused} existing groups reused, ${created} new groups created, ${merging} duplicate groups merged.`
      : 'Nothing here can be filed by chapter.',
    rows: plan.buckets.map((b) => ({
      key: b.key,
      heading: b.heading,
      count: `${b.cards.length} / ${b.destination ? 'existing' : 'new'}`,
    })),
    notes,
    dismiss: work ? 'Cancel' : 'Close',
    action: !work ? null : plan.cardCount > 0 ? `File ${plan.cardCount} cards` : `Merge ${merging} duplicates`,
  };
}
