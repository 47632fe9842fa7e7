import { isEditableTarget } from '../../../shell/model/shortcuts';

export type BuildKey = 'sibling' | 'child' | 'outdent' | 'edit';

export interface KeyLike {
  key: string;
  shiftKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  /** The key confirms or edits an input method's composition. */
  isComposing?: boolean;
  defaultPrevented: boolean;
  target: EventTarget | null;
}

export interface MapKeyScope {
  /** The map pane's element. */
  pane: Element | null;
  /** Whether the last pointer or focus interaction was inside the map pane. */
  mapWasLast: boolean;
  /** A card is selected, nothing is typed on the canvas and no dialog is open. */
  ready: boolean;
}

const isNode = (t: EventTarget | null): t is Node => typeof t === 'object' && t !== null && 'nodeType' in t;

/** Whether a key event belongs to the map: aimed inside its pane, or at the page body right after using it. */
export function keyIsForMap(event: Pick<KeyLike, 'defaultPrevented' | 'target'>, scope: Pick<MapKeyScope, 'pane' | 'mapWasLast'>): boolean {
  if (event.defaultPrevented || !scope.pane || !isNode(event.target)) return false;
  if (isEditableTarget(event.target)) return false;
  const doc = scope.pane.ownerDocument;
  if (event.target === doc.body || encloses(event.target, scope.pane)) return scope.mapWasLast;
  return scope.pane.contains(event.target);
}

/**
 * Whether `target` is an element around the map pane (the page, or the tab panel a click on the empty
 * canvas focuses): keys there are the map's only right after using it.
 */
export function encloses(target: Node, pane: Element): boolean {
  return target !== pane && target.contains(pane);
}

/** The tree-building action of a key press on the map, or null when the key is not the map's. */
export function buildKeyAction(event: KeyLike, scope: MapKeyScope): BuildKey | null {
  if (!scope.ready || event.isComposing || event.ctrlKey || event.metaKey || event.altKey) return null;
  let action: BuildKey | null = null;
  if (event.key === 'Enter' && !event.shiftKey) action = 'sibling';
  else if (event.key === 'Tab') action = event.shiftKey ? 'outdent' : 'child';
  else if (event.key === 'F2') action = 'edit';
  if (action === null || !keyIsForMap(event, scope)) return null;
  return action;
}

/** Undo or redo for Ctrl/Cmd+Z, Ctrl/Cmd+Shift+Z and Ctrl/Cmd+Y on the map. */
export function historyKeyAction(event: KeyLike & { code: string }, scope: Pick<MapKeyScope, 'pane' | 'mapWasLast'>): 'undo' | 'redo' | null {
  if (!(event.ctrlKey || event.metaKey) || event.altKey) return null;
  let action: 'undo' | 'redo' | null = null;
  if (event.code === 'KeyZ') action = event.shiftKey ? 'redo' : 'undo';
  else if (event.code === 'KeyY') action = 'redo';
  if (action === null || !keyIsForMap(event, scope)) return null;
  return action;
}

/**
 * Whether Delete removes the canvas's selected cards and connections: only a plain Delete meant for the
 * map, never one pressed in the reader beside it or handled by a panel on it (the outline's rows).
 */
export function deleteKeyAction(event: KeyLike, scope: Pick<MapKeyScope, 'pane' | 'mapWasLast'>): boolean {
  if (event.key !== 'Delete' || event.isComposing || event.ctrlKey || event.metaKey || event.altKey || event.shiftKey) return false;
  // A card node keeps the focus when the reader beside it is clicked: the last use counts, not the focus.
  return scope.mapWasLast && keyIsForMap(event, scope);
}
