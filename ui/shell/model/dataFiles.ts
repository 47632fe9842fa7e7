import type { Notebook } from '../bridge/types';

/** "kestrovan-backup-" and the UTC date as year-month-day, then ".zip". */
export const backupFileName = (now: Date) => `kestrovan-backup-${now.toISOString().slice(0, 10)}.zip`;

const unsafeInFileName = /[/\\\u0000-\u001f\u007f-\u009f]/g;

/**
 * The notebook's listed title without path separators and control characters (C0, DEL, C1), else "notebook",
 * then ".md": the save dialog gets a plain file name, never a path.
 */
export function markdownFileName(notebooks: Notebook[] | undefined, notebookId: string): string {
  const title = (notebooks?.find((n) => n.id === notebookId)?.title ?? '').replace(unsafeInFileName, '').trim();
  return `${title === '' || /^\.+$/.test(title) ? 'notebook' : title}.md`;
}
