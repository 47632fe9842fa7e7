// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { formatShortcutKeys, isEditableTarget, isMac, isUndoKey } from './shortcuts';

function build(html: string): HTMLElement {
  const host = document.createElement('div');
  host.innerHTML = html;
  document.body.append(host);
  return host.querySelector('[data-t]') as HTMLElement;
}

describe('isEditableTarget', () => {
  const cases = [
    { name: 'input', html: '<input data-t>', want: true },
    { name: 'text area', html: '<textarea data-t></textarea>', want: true },
    { name: 'option', html: '<select><option data-t>a</option></select>', want: true },
    { name: 'link', html: '<a data-t href="#">x</a>', want: true },
    { name: 'inside a button', html: '<button><span data-t>x</span></button>', want: true },
    { name: 'inside editable content', html: '<div contenteditable="true"><p data-t>x</p></div>', want: true },
    { name: 'inside a menu item', html: '<div role="menuitem"><span data-t>x</span></div>', want: true },
    { name: 'role button', html: '<div role="button" data-t>x</div>', want: true },
    { name: 'plain paragraph', html: '<p data-t>x</p>', want: false },
    { name: 'contenteditable false', html: '<div contenteditable="false"><p data-t>x</p></div>', want: false },
  ];
  it.each(cases)('$name', ({ html, want }) => {
    expect(isEditableTarget(build(html))).toBe(want);
  });

  it('is false for a missing target and for non-elements', () => {
    expect(isEditableTarget(null)).toBe(false);
    expect(isEditableTarget(window)).toBe(false);
    expect(isEditableTarget(document.createTextNode('x'))).toBe(false);
  });
});

describe('isUndoKey', () => {
  const key = (init: KeyboardEventInit) => new KeyboardEvent('keydown', init);
  it.each([
    ['Ctrl+Z', { ctrlKey: true, code: 'KeyZ', key: 'z' }, true],
    ['Meta+Z', { metaKey: true, code: 'KeyZ', key: 'z' }, true],
    ['by physical key on another layout', { ctrlKey: true, code: 'KeyZ', key: 'y' }, true],
    ['Ctrl+Shift+Z', { ctrlKey: true, shiftKey: true, code: 'KeyZ' }, false],
    ['Ctrl+Alt+Z', { ctrlKey: true, altKey: true, code: 'KeyZ' }, false],
    ['Z alone', { code: 'KeyZ' }, false],
  ])('%s', (_name, init, want) => {
    expect(isUndoKey(key(init))).toBe(want);
  });
});

describe('platform labels', () => {
  it.each([
    [{ platform: 'MacIntel', userAgent: '' }, true],
    [{ platform: 'iPhone', userAgent: '' }, true],
    [{ platform: '', userAgent: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)' }, true],
    [{ platform: 'Linux x86_64', userAgent: 'Mozilla/5.0 (X11; Linux x86_64)' }, false],
    [undefined, false],
  ])('isMac(%j) is %s', (nav, want) => {
    expect(isMac(nav)).toBe(want);
  });

  it('this platform shows Ctrl, Alt and Shift', () => {
    expect(isMac()).toBe(false);
    expect(formatShortcutKeys('Ctrl Shift F', isMac())).toBe('Ctrl Shift F');
  });

  it('on macOS replaces whole words only', () => {
    expect(formatShortcutKeys('Ctrl Shift F', true)).toBe('⌘ ⇧ F');
    expect(formatShortcutKeys('Alt , / Alt .', true)).toBe('⌥ , / ⌥ .');
    expect(formatShortcutKeys('Shifted Ctrlx', true)).toBe('Shifted Ctrlx');
  });
});
