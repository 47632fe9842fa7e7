// The Review screen's keys: which action a key press asks for in the current state.
import { isUndoKey } from '../../shell/model/shortcuts';

export type ReviewKeyAction = { name: 'undo' } | { name: 'reveal' } | { name: 'later' } | { name: 'edit' } | { name: 'rate'; index: number };

export interface ReviewKeyState {
  hasCard: boolean;
  revealed: boolean;
  saving: boolean;
  canUndo: boolean;
}

export type ReviewKeyEvent = Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'>;

interface KeyBinding {
  keyTest: (e: ReviewKeyEvent) => boolean;
  predicate: (s: ReviewKeyState) => boolean;
  action: (e: ReviewKeyEvent) => ReviewKeyAction;
  /** Whether the browser's own handling of the key is suppressed. */
  suppress: boolean;
}

// Shift is not a modifier here.
const plain = (e: ReviewKeyEvent) => !e.ctrlKey && !e.metaKey && !e.altKey;

const bindings: KeyBinding[] = [
  { keyTest: (e) => isUndoKey(e as KeyboardEvent), predicate: (s) => s.canUndo, action: () => ({ name: 'undo' }), suppress: true },
  {
    keyTest: (e) => plain(e) && (e.key === ' ' || e.code === 'Space'),
    predicate: (s) => s.hasCard && !s.revealed,
    action: () => ({ name: 'reveal' }),
    suppress: true,
  },
  { keyTest: (e) => plain(e) && e.code === 'KeyS', predicate: (s) => s.hasCard, action: () => ({ name: 'later' }), suppress: true },
  { keyTest: (e) => plain(e) && e.code === 'KeyE', predicate: (s) => s.hasCard, action: () => ({ name: 'edit' }), suppress: true },
  {
    keyTest: (e) => plain(e) && ['1', '2', '3', '4'].includes(e.key),
    predicate: (s) => s.hasCard && s.revealed && !s.saving,
    action: (e) => ({ name: 'rate', index: Number(e.key) - 1 }),
    suppress: false,
  },
];

/** The action of a key press and whether to suppress the key, or null when the key is not the screen's. */
export function reviewKeyAction(e: ReviewKeyEvent, s: ReviewKeyState): { action: ReviewKeyAction; suppress: boolean } | null {
  const binding = bindings.find((b) => b.keyTest(e) && b.predicate(s));
  return binding ? { action: binding.action(e), suppress: binding.suppress } : null;
}
