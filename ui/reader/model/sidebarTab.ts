// The reader sidebar's tab of a document: "contents" and "excerpts" survive reopening it; "find"
// is never stored, and closing the sidebar forgets the tab.

export type SidebarTab = 'contents' | 'excerpts' | 'find';

export const sidebarTabKey = (documentId: string) => `kestrovan:reader-sidebar:${documentId}`;

export function readSidebarTab(storage: Storage | null, documentId: string): SidebarTab | null {
  try {
    const value = storage?.getItem(sidebarTabKey(documentId));
    return value === 'contents' || value === 'excerpts' ? value : null;
  } catch {
    return null;
  }
}

export function writeSidebarTab(storage: Storage | null, documentId: string, tab: SidebarTab | null): void {
  if (tab === 'find') return;
  try {
    if (tab === null) storage?.removeItem(sidebarTabKey(documentId));
    else storage?.setItem(sidebarTabKey(documentId), tab);
  } catch {
    // storage errors are ignored
  }
}
