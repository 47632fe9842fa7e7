// Window events between the book frames and the page. Book content could forge them if scripts ran
// in a frame, so receivers read the detail as untrusted values.
import { markerColors, type MarkerColor } from '../../kit/model/markers';

export const readerEvents = {
  find: 'kestrovan:find',
  recall: 'kestrovan:recall',
  translateSelection: 'kestrovan:translate-selection',
  selectionShortcut: 'kestrovan:selection-shortcut',
  ttsDigit: 'kestrovan:tts-digit',
  ttsSpace: 'kestrovan:tts-space',
} as const;

export type ReaderEventName = (typeof readerEvents)[keyof typeof readerEvents];

export interface SelectionShortcut {
  key: string;
  shift: boolean;
}

export function dispatchReaderEvent(name: ReaderEventName, detail?: unknown, target: Window = window): void {
  target.dispatchEvent(detail === undefined ? new Event(name) : new CustomEvent(name, { detail }));
}

/** The detail of a custom event, unchecked; null for a plain event. */
export const eventDetail = (event: Event): unknown => (event instanceof CustomEvent ? (event.detail as unknown) : null);

export function readSelectionShortcut(detail: unknown): SelectionShortcut | null {
  if (typeof detail !== 'object' || detail === null) return null;
  const { key, shift } = detail as Record<string, unknown>;
  return typeof key === 'string' ? { key, shift: shift === true } : null;
}

/** The index 0..4 of a `kestrovan:tts-digit` event. */
export function readTtsDigit(detail: unknown): number | null {
  if (typeof detail !== 'object' || detail === null) return null;
  const { index } = detail as Record<string, unknown>;
  return typeof index === 'number' && Number.isInteger(index) && index >= 0 && index < markerColors.length ? index : null;
}

export type PopoverAction =
  | { kind: 'excerpt'; color: MarkerColor | null; withNote: boolean }
  | { kind: 'explain' }
  | { kind: 'translate' }
  | { kind: 'listen' };

export interface PopoverKeyInput {
  key: string;
  code?: string;
  shiftKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey?: boolean;
}

export interface PopoverOffers {
  textBlank: boolean;
  canListen: boolean;
  canExplain: boolean;
  canTranslate: boolean;
}

/** The digit 1..5 of a key, also with Shift held (where the key reads "!" and the like). */
export function digitOf(key: string, code: string | undefined): number | null {
  const m = /^[1-5]$/.exec(key) ?? (code ? /^(?:Digit|Numpad)([1-5])$/.exec(code) : null);
  return m ? Number(m[m.length - 1]) : null;
}

/** What a key pressed while the popover shows asks for; null when it asks for nothing. */
export function popoverKeyAction(e: PopoverKeyInput, offers: PopoverOffers): PopoverAction | null {
  if (e.key === 'Enter') return { kind: 'excerpt', color: null, withNote: e.shiftKey };
  const digit = digitOf(e.key, e.code);
  // Ctrl+1 and the like belong to the application (switching the workspace's view, ...).
  if (digit !== null) return e.ctrlKey || e.metaKey || e.altKey ? null : { kind: 'excerpt', color: markerColors[digit - 1] ?? null, withNote: e.shiftKey };
  if (e.ctrlKey || e.metaKey) return null;
  const letter = e.key.toLowerCase();
  if (letter === 't' && !offers.textBlank && offers.canTranslate) return { kind: 'translate' };
  if (letter === 'e' && !offers.textBlank && offers.canExplain) return { kind: 'explain' };
  if (letter === 'l' && offers.canListen) return { kind: 'listen' };
  return null;
}

/** What a `kestrovan:selection-shortcut` detail asks of the popover. */
export function shortcutAction(shortcut: SelectionShortcut | null, offers: PopoverOffers): PopoverAction | null {
  if (shortcut === null) return null;
  if (shortcut.key === 'Enter') return { kind: 'excerpt', color: null, withNote: shortcut.shift };
  const digit = digitOf(shortcut.key, undefined);
  if (digit !== null) return { kind: 'excerpt', color: markerColors[digit - 1] ?? null, withNote: shortcut.shift };
  if (shortcut.key.toLowerCase() === 'l' && offers.canListen) return { kind: 'listen' };
  return null;
}

/** True for a key event whose target takes typing: inputs, text areas, selects and editable content. */
export function isEditableTarget(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target.closest('input, textarea, select')) return true;
  const editable = target.closest('[contenteditable]');
  return editable !== null && editable.getAttribute('contenteditable') !== 'false';
}
