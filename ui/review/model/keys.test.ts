import { describe, expect, it } from 'vitest';
import { type ReviewKeyEvent, type ReviewKeyState, reviewKeyAction } from './keys';

const key = (key: string, code: string, mods: Partial<ReviewKeyEvent> = {}): ReviewKeyEvent => ({
  key,
  code,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});
const shown: ReviewKeyState = { hasCard: true, revealed: false, saving: false, canUndo: false };
const revealed = { ...shown, revealed: true };

describe('reviewKeyAction', () => {
  it.each([
    ['Space reveals', key(' ', 'Space'), shown, { name: 'reveal' }, true],
    ['Space after revealing does nothing', key(' ', 'Space'), revealed, null, false],
    ['1 before revealing does nothing', key('1', 'Digit1'), shown, null, false],
    ['3 rates Good', key('3', 'Digit3'), revealed, { name: 'rate', index: 2 }, false],
    ['4 on the number pad rates Easy', key('4', 'Numpad4'), revealed, { name: 'rate', index: 3 }, false],
    ['a digit while saving does nothing', key('1', 'Digit1'), { ...revealed, saving: true }, null, false],
    ['S by its physical key on another layout', key('ы', 'KeyS'), shown, { name: 'later' }, true],
    ['Shift+S is still Later', key('S', 'KeyS', { shiftKey: true }), shown, { name: 'later' }, true],
    ['Ctrl+S is not Later', key('s', 'KeyS', { ctrlKey: true }), shown, null, false],
    ['E edits', key('e', 'KeyE'), revealed, { name: 'edit' }, true],
    ['E without a card does nothing', key('e', 'KeyE'), { ...shown, hasCard: false }, null, false],
    ['Ctrl+Z undoes a held rating', key('z', 'KeyZ', { ctrlKey: true }), { ...shown, canUndo: true }, { name: 'undo' }, true],
    ['Cmd+Z undoes on the finished view', key('z', 'KeyZ', { metaKey: true }), { ...shown, hasCard: false, canUndo: true }, { name: 'undo' }, true],
    ['Ctrl+Z with nothing to undo is left alone', key('z', 'KeyZ', { ctrlKey: true }), shown, null, false],
  ])('%s', (_name, event, state, action, suppress) => {
    const got = reviewKeyAction(event, state);
    expect(got?.action ?? null).toEqual(action);
    if (got) expect(got.suppress).toBe(suppress);
  });
});
