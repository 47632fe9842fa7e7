import type { Notebook } from '../bridge/types';

/** "kestrovan-backup-" and the UTC date as year-month-day, then ".zip". */
export const backupFileName = (now: Date) => `kestrovan-backup-${now.toISOString().slice(0, 10)}.zip`;

/** The notebook's listed title as it is, else "notebook", then ".md". */
export function markdownFileName(notebooks: Notebook[] | undefined, notebookId: string): string {
  const title = notebooks?.find((n) => n.id === notebookId)?.title;
  return `${title ?? 'notebook'}.md`;
}
