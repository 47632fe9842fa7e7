// The workspace's layout rules: the stored per-notebook layout, the effective view, the Ask
// toggle, the active document and the state that belongs to one notebook.

export const paneViews = ['split', 'reader', 'map'] as const;
export type PaneView = (typeof paneViews)[number];
export const studyTabs = ['map', 'excerpts', 'ask'] as const;
export type StudyTab = (typeof studyTabs)[number];

export interface Split {
  reader: number;
  map: number;
}

export interface WorkspaceLayout {
  activeDocumentId: string | null;
  paneView: PaneView;
  studyPaneTab: StudyTab;
  split: Split;
}

export const defaultLayout = (): WorkspaceLayout => ({
  activeDocumentId: null,
  paneView: 'split',
  studyPaneTab: 'map',
  split: { reader: 62, map: 38 },
});

export const evenSplit: Split = { reader: 50, map: 50 };

export const layoutKey = (notebookId: string) => `kestrovan:workspace-layout:${notebookId}`;

const isIn = <T extends string>(values: readonly T[], value: unknown): value is T =>
  typeof value === 'string' && (values as readonly string[]).includes(value);

const isFiniteNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

/** Reader 30–80 %, map 20–70 %, and the two add up to 100. */
export function isValidSplit(split: unknown): split is Split {
  if (typeof split !== 'object' || split === null) return false;
  const { reader, map } = split as Record<string, unknown>;
  if (!isFiniteNumber(reader) || !isFiniteNumber(map)) return false;
  return reader >= 30 && reader <= 80 && map >= 20 && map <= 70 && Math.abs(reader + map - 100) < 0.01;
}

/** A stored text as a layout; anything damaged in the view or the split gives the whole default. */
export function parseWorkspaceLayout(text: string | null): WorkspaceLayout {
  let value: unknown;
  try {
    value = text === null ? null : JSON.parse(text);
  } catch {
    return defaultLayout();
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return defaultLayout();
  const stored = value as Record<string, unknown>;
  if (!isIn(paneViews, stored.paneView) || !isValidSplit(stored.split)) return defaultLayout();
  const { activeDocumentId, studyPaneTab } = stored;
  return {
    activeDocumentId: typeof activeDocumentId === 'string' && activeDocumentId !== '' ? activeDocumentId : null,
    paneView: stored.paneView,
    studyPaneTab: isIn(studyTabs, studyPaneTab) ? studyPaneTab : 'map',
    split: { reader: stored.split.reader, map: stored.split.map },
  };
}

export type LayoutStorage = Pick<Storage, 'getItem' | 'setItem'>;

export function loadWorkspaceLayout(storage: LayoutStorage, notebookId: string): WorkspaceLayout {
  try {
    return parseWorkspaceLayout(storage.getItem(layoutKey(notebookId)));
  } catch {
    return defaultLayout();
  }
}

export function saveWorkspaceLayout(storage: LayoutStorage, notebookId: string, layout: WorkspaceLayout): void {
  try {
    storage.setItem(layoutKey(notebookId), JSON.stringify(layout));
  } catch {
    // A full or blocked storage only loses the layout.
  }
}

/** Reads the stored record, replaces the given fields and writes the whole record back. */
export function updateWorkspaceLayout(storage: LayoutStorage, notebookId: string, patch: Partial<WorkspaceLayout>): void {
  saveWorkspaceLayout(storage, notebookId, { ...loadWorkspaceLayout(storage, notebookId), ...patch });
}

/** The panel layout a drag reported, as a split, or null when it is outside the limits. */
export function splitFromPanels(panels: Readonly<Record<string, number>>): Split | null {
  const split = { reader: panels.reader, map: panels.map };
  return isValidSplit(split) ? split : null;
}

/** Without an active document only the map can be shown. */
export const effectivePaneView = (chosen: PaneView, hasActiveDocument: boolean): PaneView =>
  hasActiveDocument ? chosen : 'map';

export const assistantVisible = (effective: PaneView, tab: StudyTab): boolean => effective !== 'reader' && tab === 'ask';

/** The Ask toggle: hides a visible assistant, else opens it, turning a reader-only view into a split. */
export function toggleAsk(chosen: PaneView, effective: PaneView, tab: StudyTab): { view: PaneView; tab: StudyTab } {
  if (assistantVisible(effective, tab)) return { view: chosen, tab: 'map' };
  return { view: effective === 'reader' ? 'split' : chosen, tab: 'ask' };
}

/** The preferred document when it is attached, else the first attached one, else none. */
export function pickActiveDocument(preferred: string | null | undefined, attached: ReadonlyArray<{ id: string }>): string | null {
  if (preferred && attached.some((d) => d.id === preferred)) return preferred;
  return attached[0]?.id ?? null;
}

/** A value chosen on the page, kept with the notebook it was chosen in. */
export interface Held<T> {
  notebookId: string;
  value: T;
}

/** The held value while it belongs to this notebook, else the notebook's own fallback. */
export const heldValue = <T>(held: Held<T> | null, notebookId: string, fallback: T): T =>
  held !== null && held.notebookId === notebookId ? held.value : fallback;
