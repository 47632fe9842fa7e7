import { describe, expect, it } from 'vitest';
import { type KeyInfo, sectionKeyAction, WHEEL_IDLE, type WheelState, wheelStep, windowKeyTurn } from './paging';

function run(events: Array<[number, number]>) {
  let state: WheelState = WHEEL_IDLE;
  return events.map(([d, t]) => {
    const step = wheelStep(state, d, t);
    state = step.state;
    return step.turn;
  });
}

const key = (k: string, more: Partial<KeyInfo> = {}): KeyInfo => ({
  key: k,
  code: k === ' ' ? 'Space' : k.length === 1 ? `Key${k.toUpperCase()}` : k,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...more,
});

describe('wheel paging', () => {
  it.each([
    { name: 'five small events within 100 ms turn once, at the third', events: [[10, 1000], [10, 1020], [10, 1040], [10, 1060], [10, 1080]], want: [0, 0, 1, 0, 0] },
    { name: 'a sixth within 320 ms of the turn does nothing', events: [[10, 1000], [10, 1020], [10, 1040], [40, 1300]], want: [0, 0, 1, 0] },
    { name: 'a change of direction restarts the sum', events: [[-20, 1000], [30, 1010]], want: [0, 1] },
    { name: 'backwards past the threshold', events: [[-12, 1000], [-12, 1010]], want: [0, -1] },
    { name: 'after the pause the wheel turns again', events: [[30, 1000], [30, 1400]], want: [1, 1] },
  ])('$name', ({ events, want }) => {
    expect(run(events as Array<[number, number]>)).toEqual(want);
  });
});

describe('keys inside a section', () => {
  const idle = { hasSelection: false, readAloudActive: false, scrolled: false, overlayOpen: false, rtl: false };
    const selected = { ...idle, hasSelection: true };
  const popover = { ...selected, overlayOpen: true };
  it.each([
    { name: 'Arrow Right turns on', e: key('ArrowRight'), ctx: idle, want: { kind: 'turn', turn: 1 } },
    { name: 'Arrow Left turns on in a right-to-left book', e: key('ArrowLeft'), ctx: { ...idle, rtl: true }, want: { kind: 'turn', turn: 1 } },
    { name: 'Arrow Right turns back in a right-to-left book', e: key('ArrowRight'), ctx: { ...idle, rtl: true }, want: { kind: 'turn', turn: -1 } },
    { name: 'Page Down turns on in a right-to-left book', e: key('PageDown'), ctx: { ...idle, rtl: true }, want: { kind: 'turn', turn: 1 } },
    { name: 'Shift+Space turns back', e: key(' ', { shiftKey: true }), ctx: idle, want: { kind: 'turn', turn: -1 } },
    { name: 'Space in the scrolled flow is left to the renderer', e: key(' '), ctx: { ...idle, scrolled: true }, want: null },
    { name: 'Space while reading aloud', e: key(' '), ctx: { ...idle, readAloudActive: true }, want: { kind: 'tts-space', send: true } },
    { name: 'a repeated Space while reading aloud is taken but not sent', e: key(' ', { repeat: true }), ctx: { ...idle, readAloudActive: true }, want: { kind: 'tts-space', send: false } },
    { name: 'Ctrl+F', e: key('f', { ctrlKey: true }), ctx: idle, want: { kind: 'event', name: 'kestrovan:find' } },
    { name: 'Cmd+R', e: key('r', { metaKey: true }), ctx: idle, want: { kind: 'event', name: 'kestrovan:recall' } },
    { name: 'T with a selection', e: key('t'), ctx: selected, want: { kind: 'event', name: 'kestrovan:translate-selection' } },
    { name: 'T without a selection', e: key('t'), ctx: idle, want: null },
    { name: '2 with a selection', e: key('2'), ctx: selected, want: { kind: 'event', name: 'kestrovan:selection-shortcut', detail: { key: '2', shift: false } } },
    { name: '2 without a selection', e: key('2'), ctx: idle, want: { kind: 'event', name: 'kestrovan:tts-digit', detail: { index: 1 } } },
    { name: 'Shift+Enter with a selection', e: key('Enter', { shiftKey: true }), ctx: selected, want: { kind: 'event', name: 'kestrovan:selection-shortcut', detail: { key: 'Enter', shift: true } } },
    { name: 'L with a selection', e: key('L'), ctx: selected, want: { kind: 'event', name: 'kestrovan:selection-shortcut', detail: { key: 'l', shift: false } } },
    { name: 'Ctrl+K goes to the main document', e: key('k', { ctrlKey: true }), ctx: idle, want: { kind: 'forward' } },
    { name: 'Escape goes to the main document', e: key('Escape'), ctx: idle, want: { kind: 'forward' } },
    { name: 'a plain letter does nothing', e: key('q'), ctx: idle, want: null },
    { name: 'Arrow Right with the selection popover open stays with the popover', e: key('ArrowRight'), ctx: popover, want: null },
    { name: 'Page Down with a dialog open', e: key('PageDown'), ctx: { ...idle, overlayOpen: true }, want: null },
    { name: 'Shift+2 with a selection reads "@" but is 2', e: key('@', { code: 'Digit2', shiftKey: true }), ctx: selected, want: { kind: 'event', name: 'kestrovan:selection-shortcut', detail: { key: '2', shift: true } } },
    { name: 'Shift+3 without a selection marks with blue', e: key('#', { code: 'Digit3', shiftKey: true }), ctx: idle, want: { kind: 'event', name: 'kestrovan:tts-digit', detail: { index: 2 } } },
    { name: 'Ctrl+Shift+F is search everything, in the main document', e: key('F', { code: 'KeyF', ctrlKey: true, shiftKey: true }), ctx: idle, want: { kind: 'forward' } },
    { name: 'Ctrl+1 with a selection goes to the main document', e: key('1', { code: 'Digit1', ctrlKey: true }), ctx: selected, want: { kind: 'forward' } },
    { name: 'Alt+2 with a selection goes to the main document', e: key('2', { code: 'Digit2', altKey: true }), ctx: selected, want: { kind: 'forward' } },
  ])('$name', ({ e, ctx, want }) => {
    expect(sectionKeyAction(e, ctx)).toEqual(want);
  });
});

describe('page keys on the window', () => {
  const free = { defaultPrevented: false, inEditable: false, inMapCanvas: false, overlayOpen: false, scrolled: false, rtl: false };
  it.each([
    { name: 'free', ctx: free, e: key('ArrowRight'), want: 1 },
    { name: 'Arrow Left in a right-to-left book', ctx: { ...free, rtl: true }, e: key('ArrowLeft'), want: 1 },
    { name: 'Arrow Right in a right-to-left book', ctx: { ...free, rtl: true }, e: key('ArrowRight'), want: -1 },
    { name: 'with the selection popover open', ctx: { ...free, overlayOpen: true }, e: key('ArrowRight'), want: null },
    { name: 'typing in a field', ctx: { ...free, inEditable: true }, e: key('PageDown'), want: null },
    { name: 'on the map', ctx: { ...free, inMapCanvas: true }, e: key('ArrowLeft'), want: null },
    { name: 'already handled', ctx: { ...free, defaultPrevented: true }, e: key('ArrowLeft'), want: null },
    { name: 'Space in the scrolled flow', ctx: { ...free, scrolled: true }, e: key(' '), want: null },
    { name: 'with Alt held', ctx: free, e: key('ArrowRight', { altKey: true }), want: null },
  ])('$name', ({ ctx, e, want }) => {
    expect(windowKeyTurn(e, ctx)).toBe(want);
  });
});
