// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { buildKeyAction, deleteKeyAction, historyKeyAction, type KeyLike } from './keys';

let pane: HTMLElement;
let node: HTMLElement;
let reader: HTMLElement;
let field: HTMLElement;
let button: HTMLElement;

beforeEach(() => {
  document.body.innerHTML = `
    <div id="reader"><p>Book text</p></div>
    <div id="pane"><div class="react-flow__node" tabindex="0">Card</div><textarea></textarea><button>New card</button></div>`;
  pane = document.getElementById('pane')!;
  node = pane.querySelector('.react-flow__node')!;
  field = pane.querySelector('textarea')!;
  button = pane.querySelector('button')!;
  reader = document.getElementById('reader')!;
});
afterEach(() => {
  document.body.innerHTML = '';
});

const key = (k: string, target: () => EventTarget, extra: Partial<KeyLike> = {}) => (): KeyLike => ({
  key: k,
  shiftKey: false,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  defaultPrevented: false,
  target: target(),
  ...extra,
});

describe('keyboard building is scoped to the map', () => {
  it.each([
    ['Enter on a card node', key('Enter', () => node), true, false, 'sibling'],
    ['Tab on a card node', key('Tab', () => node), true, false, 'child'],
    ['Shift+Tab on a card node', key('Tab', () => node, { shiftKey: true }), true, false, 'outdent'],
    ['F2 on a card node', key('F2', () => node), true, false, 'edit'],
    ['Enter the reader already handled', key('Enter', () => node, { defaultPrevented: true }), true, false, null],
    ['Enter in the reader', key('Enter', () => reader), true, true, null],
    ['Enter on the body after using the map', key('Enter', () => document.body), true, true, 'sibling'],
    ['Tab on the body after using the reader', key('Tab', () => document.body), true, false, null],
    ['Enter in a text field of the map', key('Enter', () => field), true, true, null],
    ['Enter on a button of the map', key('Enter', () => button), true, true, null],
    ['Enter without a selected card', key('Enter', () => node), false, true, null],
    ['Ctrl+Enter on a node', key('Enter', () => node, { ctrlKey: true }), true, true, null],
    ['Shift+Enter on a node', key('Enter', () => node, { shiftKey: true }), true, true, null],
    ['a letter on a node', key('a', () => node), true, true, null],
  ])('%s', (_name, event, ready, mapWasLast, expected) => {
    expect(buildKeyAction(event(), { pane, mapWasLast, ready })).toBe(expected);
  });

  it('acts on a real key event only inside the pane and only when nothing handled it first', () => {
    const seen: Array<string | null> = [];
    const listener = (e: KeyboardEvent) => seen.push(buildKeyAction(e, { pane, mapWasLast: false, ready: true }));
    // The reader's own listener takes Enter first and prevents its default.
    reader.addEventListener('keydown', (e) => e.preventDefault());
    document.addEventListener('keydown', listener);
    reader.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    node.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    document.removeEventListener('keydown', listener);
    expect(seen).toEqual([null, 'sibling']);
  });
});

describe('undo and redo keys', () => {
  const withCode = (code: string, extra: Partial<KeyLike>, target: () => EventTarget = () => node) => () => ({
    ...key(code === 'KeyY' ? 'y' : 'z', target, extra)(),
    code,
  });
  it.each([
    ['Ctrl+Z', withCode('KeyZ', { ctrlKey: true }), 'undo'],
    ['Cmd+Z', withCode('KeyZ', { metaKey: true }), 'undo'],
    ['Ctrl+Shift+Z', withCode('KeyZ', { ctrlKey: true, shiftKey: true }), 'redo'],
    ['Ctrl+Y', withCode('KeyY', { ctrlKey: true }), 'redo'],
    ['Z alone', withCode('KeyZ', {}), null],
    ['Ctrl+Z in a text field', withCode('KeyZ', { ctrlKey: true }, () => field), null],
    ['Ctrl+Z in the reader', withCode('KeyZ', { ctrlKey: true }, () => reader), null],
  ])('%s', (_name, event, expected) => {
    expect(historyKeyAction(event(), { pane, mapWasLast: false })).toBe(expected);
  });
});

describe('the delete key stays in the map', () => {
  it.each([
    ['Delete on a card node', key('Delete', () => node), true, true],
    ['Delete on a card node still focused after using the reader', key('Delete', () => node), false, false],
    ['Delete on the body after using the map', key('Delete', () => document.body), true, true],
    ['Delete in the reader', key('Delete', () => reader), true, false],
    ['Delete on the body after using the reader', key('Delete', () => document.body), false, false],
    ['Delete a panel of the map handled (an outline row)', key('Delete', () => node, { defaultPrevented: true }), true, false],
    ['Delete in a text field of the map', key('Delete', () => field), true, false],
    ['Shift+Delete on a card node', key('Delete', () => node, { shiftKey: true }), true, false],
    ['Backspace on a card node', key('Backspace', () => node), true, false],
  ])('%s', (_name, event, mapWasLast, expected) => {
    expect(deleteKeyAction(event(), { pane, mapWasLast })).toBe(expected);
  });
});
