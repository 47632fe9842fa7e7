// Page turns by wheel and keys, and what a key pressed inside a book section becomes in the window.
import { digitOf } from '../../model/events';

export interface WheelState {
  accumulated: number;
  lastTurnAt: number;
}

export const WHEEL_IDLE: WheelState = { accumulated: 0, lastTurnAt: 0 };
const WHEEL_PAUSE_MS = 320;
const WHEEL_UNITS = 24;

/** One wheel event of delta `d` at time `t`: the next state and the page turn (-1, 0 or 1). */
export function wheelStep(state: WheelState, d: number, t: number): { state: WheelState; turn: -1 | 0 | 1 } {
  if (state.lastTurnAt !== 0 && t - state.lastTurnAt < WHEEL_PAUSE_MS) return { state: { ...state, accumulated: 0 }, turn: 0 };
  const sameWay = state.accumulated === 0 || Math.sign(state.accumulated) === Math.sign(d);
  const accumulated = sameWay ? state.accumulated + d : d;
  if (Math.abs(accumulated) < WHEEL_UNITS) return { state: { ...state, accumulated }, turn: 0 };
  return { state: { accumulated: 0, lastTurnAt: t }, turn: accumulated > 0 ? 1 : -1 };
}

export interface KeyInfo {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  repeat?: boolean;
}

/**
 * The page turn a key asks for, when no Ctrl, Cmd or Alt is held. Space counts by physical key. In a
 * book whose pages turn right to left the arrows follow the pages: ArrowLeft is the next page.
 */
export function pageKeyTurn(e: KeyInfo, rtl = false): -1 | 1 | null {
  if (e.ctrlKey || e.metaKey || e.altKey) return null;
  if (e.key === 'ArrowRight') return rtl ? -1 : 1;
  if (e.key === 'ArrowLeft') return rtl ? 1 : -1;
  if (e.key === 'PageDown') return 1;
  if (e.key === 'PageUp') return -1;
  if (e.code === 'Space') return e.shiftKey ? -1 : 1;
  return null;
}

export type SectionKeyAction =
  | { kind: 'turn'; turn: -1 | 1 }
  | { kind: 'tts-space'; send: boolean }
  | { kind: 'event'; name: string; detail?: Record<string, unknown> }
  | { kind: 'forward' }
  | null;

export interface SectionKeyContext {
  hasSelection: boolean;
  readAloudActive: boolean;
  scrolled: boolean;
  /** A dialog, menu or the selection popover is open in the window: page keys stay with it. */
  overlayOpen: boolean;
  /** The book's pages turn right to left. */
  rtl: boolean;
}

/**
 * What a key pressed inside a section does: `turn` a page; take Space for read aloud; send a window
 * event (its default is then cancelled); `forward` the key to the main document; or nothing.
 */
export function sectionKeyAction(e: KeyInfo, ctx: SectionKeyContext): SectionKeyAction {
  const command = e.ctrlKey || e.metaKey;
  const plain = !command && !e.altKey;
  if (ctx.readAloudActive && e.code === 'Space' && plain && !e.shiftKey) return { kind: 'tts-space', send: !e.repeat };
  const turn = pageKeyTurn(e, ctx.rtl);
  if (turn !== null) return ctx.overlayOpen || (ctx.scrolled && e.code === 'Space') ? null : { kind: 'turn', turn };
  const letter = e.key.toLowerCase();
  // With Shift these are the application's own shortcuts (Ctrl+Shift+F searches everything).
  if (command && !e.shiftKey && letter === 'f') return { kind: 'event', name: 'kestrovan:find' };
  if (command && !e.shiftKey && letter === 'r') return { kind: 'event', name: 'kestrovan:recall' };
  if (!command && letter === 't' && ctx.hasSelection) return { kind: 'event', name: 'kestrovan:translate-selection' };
  const number = digitOf(e.key, e.code);
  const digit = number === null ? null : String(number);
  if (plain && ctx.hasSelection && (e.key === 'Enter' || letter === 'l' || digit)) {
    return { kind: 'event', name: 'kestrovan:selection-shortcut', detail: { key: e.key === 'Enter' ? 'Enter' : (digit ?? 'l'), shift: e.shiftKey } };
  }
  if (plain && !ctx.hasSelection && digit) return { kind: 'event', name: 'kestrovan:tts-digit', detail: { index: Number(digit) - 1 } };
  if (command || e.altKey || e.key === 'Escape') return { kind: 'forward' };
  return null;
}

/** Why a page key on the main window is left alone; the caller supplies what it can see of the page. */
export interface WindowKeyContext {
  defaultPrevented: boolean;
  inEditable: boolean;
  inMapCanvas: boolean;
  overlayOpen: boolean;
  scrolled: boolean;
  rtl: boolean;
}

export function windowKeyTurn(e: KeyInfo, ctx: WindowKeyContext): -1 | 1 | null {
  if (ctx.defaultPrevented || ctx.inEditable || ctx.inMapCanvas || ctx.overlayOpen) return null;
  if (ctx.scrolled && e.code === 'Space') return null;
  return pageKeyTurn(e, ctx.rtl);
}
