const EDITABLE_TAGS = new Set(['A', 'BUTTON', 'INPUT', 'OPTION', 'SELECT', 'TEXTAREA']);
const INTERACTIVE = 'a, button, input, select, textarea, [contenteditable="true"], [role="button"], [role="menuitem"]';

function isElement(target: unknown): target is HTMLElement {
  // Checked by shape rather than instanceof, so targets from frames count too.
  return (
    typeof target === 'object' &&
    target !== null &&
    (target as Node).nodeType === 1 &&
    typeof (target as Element).closest === 'function'
  );
}

/** True when a key event's target is editable or inside an interactive element. */
export function isEditableTarget(target: EventTarget | null | undefined): boolean {
  if (!isElement(target)) return false;
  if (target.isContentEditable || EDITABLE_TAGS.has(target.tagName)) return true;
  return target.closest(INTERACTIVE) !== null;
}

/** Ctrl or ⌘ with the Z key (physical), without Alt and Shift. */
export function isUndoKey(event: KeyboardEvent): boolean {
  return (event.ctrlKey || event.metaKey) && event.code === 'KeyZ' && !event.altKey && !event.shiftKey;
}

interface NavigatorLike {
  platform?: string;
  userAgent?: string;
}

export function isMac(nav: NavigatorLike | undefined = globalThis.navigator): boolean {
  if (!nav) return false;
  return /^(mac|iphone|ipad|ipod)/i.test(nav.platform ?? '') || /macintosh|iphone|ipad|ipod/i.test(nav.userAgent ?? '');
}

/** On macOS the words Ctrl, Alt and Shift become ⌘, ⌥ and ⇧; elsewhere the label is unchanged. */
export function formatShortcutKeys(keys: string, mac: boolean): string {
  if (!mac) return keys;
  return keys.replace(/\bCtrl\b/g, '⌘').replace(/\bAlt\b/g, '⌥').replace(/\bShift\b/g, '⇧');
}

export interface Shortcut {
  action: string;
  keys: string;
  note?: string;
}

export interface ShortcutGroup {
  title: string;
  shortcuts: Shortcut[];
}

export const shortcutGroups: ShortcutGroup[] = [
  {
    title: 'Anywhere',
    shortcuts: [
      { action: 'Quick actions', keys: 'Ctrl K' },
      { action: 'Search everything', keys: 'Ctrl Shift F' },
      { action: 'Immersive mode', keys: 'Ctrl .', note: 'Esc to exit' },
      { action: 'Undo', keys: 'Ctrl Z', note: 'Where the current action is recoverable' },
    ],
  },
  {
    title: 'Workspace',
    shortcuts: [
      { action: 'Reader only', keys: 'Ctrl 1' },
      { action: 'Map only', keys: 'Ctrl 2' },
      { action: 'Restore split', keys: 'Ctrl \\' },
      { action: 'Find in source', keys: 'Ctrl F' },
      { action: 'Recall mode', keys: 'Ctrl R' },
      { action: 'Turn EPUB page', keys: '← →', note: 'Also PageUp/PageDown, Space while read aloud is idle, wheel' },
    ],
  },
  {
    title: 'Read aloud',
    shortcuts: [
      { action: 'Pause / resume', keys: 'Space', note: 'While read aloud is active' },
      { action: 'Start / pause / resume', keys: 'Alt P' },
      { action: 'Previous / next sentence', keys: 'Alt , / Alt .' },
      { action: 'Stop', keys: 'Esc', note: 'While read aloud is active' },
    ],
  },
  {
    title: 'Capture and review',
    shortcuts: [
      { action: 'Create excerpt', keys: 'Enter', note: 'While text is selected' },
      { action: 'Select exact characters', keys: 'Alt drag', note: 'Selection snaps to words' },
      { action: 'Excerpt with note', keys: 'Shift Enter', note: 'While text is selected' },
      { action: 'Translate selection', keys: 'T', note: 'While text is selected' },
      { action: 'Area excerpt', keys: 'R', note: 'PDF only — drag a rectangle' },
      { action: 'Lasso excerpt', keys: 'Shift R', note: 'PDF only — draw round the artwork' },
      { action: 'Reveal review card', keys: 'Space' },
      { action: 'Rate Again / Hard / Good / Easy', keys: '1–4' },
      { action: 'Show this card later', keys: 'S', note: 'In review' },
      { action: 'Edit this card', keys: 'E', note: 'In review' },
      { action: 'Undo last rating', keys: 'Ctrl Z', note: 'In review' },
    ],
  },
];

/** Ctrl or ⌘ with K: toggles the palette wherever the focus is. */
export function isPaletteKey(event: KeyboardEvent): boolean {
  return (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && event.key.toLowerCase() === 'k';
}

/** Ctrl or ⌘ with Shift and F: search everything, wherever the focus is. */
export function isSearchKey(event: KeyboardEvent): boolean {
  return (event.ctrlKey || event.metaKey) && event.shiftKey && !event.altKey && event.key.toLowerCase() === 'f';
}

/** Ctrl or ⌘ with the "." key (physical), without Shift and Alt. */
export function isImmersiveKey(event: KeyboardEvent): boolean {
  return (event.ctrlKey || event.metaKey) && event.code === 'Period' && !event.shiftKey && !event.altKey;
}
