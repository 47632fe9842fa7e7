// The workspace layout of each notebook in local storage; without it nothing is kept.
import { loadWorkspaceLayout, updateWorkspaceLayout, type WorkspaceLayout } from '../model/layout';

const storage = (): Storage | null => {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
};

export const readLayout = (notebookId: string): WorkspaceLayout => {
  const s = storage();
  return s ? loadWorkspaceLayout(s, notebookId) : loadWorkspaceLayout({ getItem: () => null, setItem: () => {} }, notebookId);
};

export const storeLayout = (notebookId: string, patch: Partial<WorkspaceLayout>) => {
  const s = storage();
  if (s) updateWorkspaceLayout(s, notebookId, patch);
};
