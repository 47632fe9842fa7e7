// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { dispatchReaderEvent, eventDetail, isEditableTarget, popoverKeyAction, readSelectionShortcut, readTtsDigit, shortcutAction } from './events';
import { readSidebarTab, sidebarTabKey, writeSidebarTab } from './sidebarTab';

describe('stored sidebar tab', () => {
  it('stores contents and excerpts, keeps the last stored tab on find, forgets it on close', () => {
    writeSidebarTab(localStorage, 'd1', 'excerpts');
    expect(readSidebarTab(localStorage, 'd1')).toBe('excerpts');
    writeSidebarTab(localStorage, 'd1', 'find');
    expect(localStorage.getItem(sidebarTabKey('d1'))).toBe('excerpts');
    writeSidebarTab(localStorage, 'd1', null);
    expect(localStorage.getItem(sidebarTabKey('d1'))).toBeNull();
    expect(readSidebarTab(localStorage, 'd1')).toBeNull();
  });

  it.each(['find', 'outline', ''])('reads a stored %j as no open sidebar', (value) => {
    localStorage.setItem(sidebarTabKey('d2'), value);
    expect(readSidebarTab(localStorage, 'd2')).toBeNull();
  });

  it('ignores storage errors', () => {
    const broken = { getItem: () => { throw new Error('x'); }, setItem: () => { throw new Error('x'); } } as unknown as Storage;
    expect(readSidebarTab(broken, 'd')).toBeNull();
    expect(() => writeSidebarTab(broken, 'd', 'contents')).not.toThrow();
  });
});

const offers = { textBlank: false, canListen: true, canExplain: true, canTranslate: true };
const key = (k: string, more: Partial<{ code: string; shiftKey: boolean; ctrlKey: boolean; metaKey: boolean; altKey: boolean }> = {}) => ({
  key: k,
  shiftKey: false,
  ctrlKey: false,
  metaKey: false,
  ...more,
});

describe('popover keys', () => {
  it.each([
    { name: 'Enter', e: key('Enter'), want: { kind: 'excerpt', color: null, withNote: false } },
    { name: 'Shift+Enter', e: key('Enter', { shiftKey: true }), want: { kind: 'excerpt', color: null, withNote: true } },
    { name: '3 is blue', e: key('3'), want: { kind: 'excerpt', color: 'blue', withNote: false } },
    { name: 'Shift+5 reads "%" but is purple with a note', e: key('%', { code: 'Digit5', shiftKey: true }), want: { kind: 'excerpt', color: 'purple', withNote: true } },
    { name: '6 is nothing', e: key('6'), want: null },
    { name: 'T translates', e: key('t'), want: { kind: 'translate' } },
    { name: 'E explains', e: key('E', { shiftKey: true }), want: { kind: 'explain' } },
    { name: 'Ctrl+T is the browser’s', e: key('t', { ctrlKey: true }), want: null },
    { name: 'Cmd+E is the browser’s', e: key('e', { metaKey: true }), want: null },
    { name: 'L listens', e: key('l'), want: { kind: 'listen' } },
    // Digits with a modifier are the application's shortcuts, not excerpt keys.
    { name: 'Ctrl+1 is no excerpt', e: key('1', { code: 'Digit1', ctrlKey: true }), want: null },
    { name: 'Cmd+2 is no excerpt', e: key('2', { code: 'Digit2', metaKey: true }), want: null },
    { name: 'Alt+3 is no excerpt', e: key('3', { code: 'Digit3', altKey: true }), want: null },
    { name: 'Ctrl+Shift+4 is no excerpt', e: key('$', { code: 'Digit4', ctrlKey: true, shiftKey: true }), want: null },
  ])('$name', ({ e, want }) => {
    expect(popoverKeyAction(e, offers)).toEqual(want);
  });

  it('offers no explain, translate or listen where they are not offered', () => {
    const blank = { textBlank: true, canListen: false, canExplain: true, canTranslate: true };
    expect(['t', 'e', 'l'].map((k) => popoverKeyAction(key(k), blank))).toEqual([null, null, null]);
    expect(popoverKeyAction(key('Enter'), blank)).toEqual({ kind: 'excerpt', color: null, withNote: false });
  });

  it.each([
    { detail: { key: 'Enter', shift: true }, want: { kind: 'excerpt', color: null, withNote: true } },
    { detail: { key: '2', shift: false }, want: { kind: 'excerpt', color: 'coral', withNote: false } },
    { detail: { key: 'L' }, want: { kind: 'listen' } },
    { detail: { key: 't' }, want: null },
    { detail: null, want: null },
    { detail: { key: 4 }, want: null },
  ])('selection shortcut $detail', ({ detail, want }) => {
    expect(shortcutAction(readSelectionShortcut(detail), offers)).toEqual(want);
  });
});

describe('window events', () => {
  it('carries the detail of a custom event to window listeners', () => {
    const got: unknown[] = [];
    const listen = (e: Event) => got.push(eventDetail(e));
    window.addEventListener('kestrovan:tts-digit', listen);
    window.addEventListener('kestrovan:find', listen);
    dispatchReaderEvent('kestrovan:tts-digit', { index: 2 });
    dispatchReaderEvent('kestrovan:find');
    window.removeEventListener('kestrovan:tts-digit', listen);
    window.removeEventListener('kestrovan:find', listen);
    expect(got).toEqual([{ index: 2 }, null]);
    expect(readTtsDigit(got[0])).toBe(2);
  });

  it.each([{ index: 5 }, { index: -1 }, { index: 1.5 }, { index: '1' }, null])('refuses the digit %j', (detail) => {
    expect(readTtsDigit(detail)).toBeNull();
  });

  it('knows editable targets', () => {
    document.body.innerHTML = '<input id="i"><div contenteditable="true"><b id="b">x</b></div><div contenteditable="false" id="n"></div><p id="p"></p>';
    expect(['i', 'b', 'n', 'p'].map((id) => isEditableTarget(document.getElementById(id)))).toEqual([true, true, false, false]);
  });
});
