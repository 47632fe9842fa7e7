import { act, fireEvent, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { makeCard } from '../../../testSupport/cards';
import { useCentreOnOutsideSelection, usePendingFit } from './useMapCamera';
import { useFocusScope } from './useFocusScope';
import { useMapKeys } from './useMapKeys';
import { useCanvasPopups } from './CanvasPopups';
import { useNotebookScoped } from './useNotebookScoped';
import { useMapPreferences } from './useMapPreferences';

describe('useFocusScope', () => {
  // root > branch > leaf, and a loose card elsewhere.
  const root = makeCard({ id: 'root' });
  const branch = makeCard({ id: 'branch', parentCardId: 'root' });
  const leaf = makeCard({ id: 'leaf', parentCardId: 'branch' });
  const loose = makeCard({ id: 'loose' });
  const all = [root, branch, leaf, loose];

  function setup() {
    const onSelectCard = vi.fn();
    const hook = renderHook(
      ({ cards, selected }) => {
        const fits = usePendingFit();
        return { ...useFocusScope(cards, selected, onSelectCard, fits.request), fits };
      },
      { initialProps: { cards: all, selected: null as string | null } },
    );
    return { hook, pendingFit: hook.result.current.fits.pending, onSelectCard };
  }

  it('entering a scope asks the camera for a fit', () => {
    const { hook, pendingFit } = setup();
    act(() => hook.result.current.focusBranch('branch'));
    expect(hook.result.current.liveFocus).toBe('branch');
    expect(pendingFit.current).toBe('focus');
  });

  it.each([
    { name: 'its card goes', cards: [root, leaf, loose], selected: null },
    { name: 'the selection leaves it', cards: all, selected: 'loose' },
  ])('the scope ends when $name', ({ cards, selected }) => {
    const { hook, pendingFit } = setup();
    act(() => hook.result.current.focusBranch('branch'));
    pendingFit.current = null;
    hook.rerender({ cards, selected });
    expect(hook.result.current.liveFocus).toBeNull();
    // The focus does not come back with the card.
    hook.rerender({ cards: all, selected: null });
    expect(hook.result.current.liveFocus).toBeNull();
  });

  it('a selection inside the scope keeps it', () => {
    const { hook } = setup();
    act(() => hook.result.current.focusBranch('branch'));
    hook.rerender({ cards: all, selected: 'leaf' });
    expect(hook.result.current.liveFocus).toBe('branch');
  });

  it("the canvas's own selection is told apart from one made elsewhere", () => {
    const { hook, onSelectCard } = setup();
    act(() => hook.result.current.selectOwn('leaf'));
    expect(onSelectCard).toHaveBeenCalledWith('leaf');
    expect(hook.result.current.ownSelection.current).toBe('leaf');
  });

  it('a cleared selection drops the own-selection mark, so the card selected again elsewhere is told apart', () => {
    const { hook } = setup();
    act(() => hook.result.current.selectOwn('leaf'));
    hook.rerender({ cards: all, selected: 'leaf' });
    hook.rerender({ cards: all, selected: null });
    expect(hook.result.current.ownSelection.current).toBeNull();
  });
});

describe('useMapKeys', () => {
  afterEach(() => document.body.replaceChildren());

  function setup(ready = true) {
    const pane = document.createElement('div');
    // Plain elements: the map's keys leave buttons and fields alone.
    const inside = document.createElement('div');
    pane.append(inside);
    const outside = document.createElement('div');
    document.body.append(pane, outside);
    const calls = { undo: vi.fn(), redo: vi.fn(), build: vi.fn(), remove: vi.fn() };
    const hook = renderHook(({ isReady }) => useMapKeys({ current: pane }, isReady, calls.undo, calls.redo, calls.build, calls.remove), {
      initialProps: { isReady: ready },
    });
    return { hook, inside, outside, calls };
  }

  it.each([
    { key: 'Enter', shiftKey: false, want: 'sibling' },
    { key: 'Tab', shiftKey: false, want: 'child' },
    { key: 'Tab', shiftKey: true, want: 'outdent' },
    { key: 'F2', shiftKey: false, want: 'edit' },
  ])('$key (shift $shiftKey) on the map builds $want', ({ key, shiftKey, want }) => {
    const { inside, calls } = setup();
    const event = new KeyboardEvent('keydown', { key, shiftKey, bubbles: true, cancelable: true });
    inside.dispatchEvent(event);
    expect(calls.build).toHaveBeenCalledExactlyOnceWith(want);
    expect(event.defaultPrevented).toBe(true);
  });

  it('an Enter that confirms a composition makes no sibling', () => {
    const { inside, calls } = setup();
    fireEvent.keyDown(inside, { key: 'Enter', isComposing: true });
    expect(calls.build).not.toHaveBeenCalled();
  });

  it('build keys do nothing off the map or while it is not ready', () => {
    const { hook, inside, outside, calls } = setup();
    fireEvent.keyDown(outside, { key: 'Tab' });
    hook.rerender({ isReady: false });
    fireEvent.keyDown(inside, { key: 'Tab' });
    expect(calls.build).not.toHaveBeenCalled();
  });

  it('undo and redo work on the map even with nothing selected', () => {
    const { inside, calls } = setup(false);
    fireEvent.keyDown(inside, { key: 'z', code: 'KeyZ', ctrlKey: true });
    fireEvent.keyDown(inside, { key: 'Z', code: 'KeyZ', ctrlKey: true, shiftKey: true });
    expect(calls.undo).toHaveBeenCalledTimes(1);
    expect(calls.redo).toHaveBeenCalledTimes(1);
  });

  it('a key on the page body counts for the map only right after using it', () => {
    const { inside, outside, calls } = setup();
    fireEvent.keyDown(document.body, { key: 'Tab' });
    expect(calls.build).not.toHaveBeenCalled();
    fireEvent.pointerDown(inside);
    fireEvent.keyDown(document.body, { key: 'Tab' });
    expect(calls.build).toHaveBeenCalledTimes(1);
    fireEvent.pointerDown(outside);
    fireEvent.keyDown(document.body, { key: 'Tab' });
    expect(calls.build).toHaveBeenCalledTimes(1);
  });

  it('after a click on the empty canvas, keys on the focused panel around it are for the map', () => {
    const { inside, calls } = setup();
    const panel = document.createElement('div');
    panel.tabIndex = 0;
    const pane = inside.parentElement!;
    pane.replaceWith(panel);
    panel.append(pane);
    fireEvent.keyDown(panel, { key: 'Tab' });
    expect(calls.build).not.toHaveBeenCalled();
    fireEvent.pointerDown(inside);
    fireEvent.focusIn(panel);
    fireEvent.keyDown(panel, { key: 'Tab' });
    fireEvent.keyDown(panel, { key: 'z', code: 'KeyZ', ctrlKey: true });
    expect(calls.build).toHaveBeenCalledExactlyOnceWith('child');
    expect(calls.undo).toHaveBeenCalledTimes(1);
  });

  it('Delete deletes the canvas selection only when pressed on the map, even with nothing selected for building', () => {
    const { inside, outside, calls } = setup(false);
    fireEvent.keyDown(outside, { key: 'Delete' });
    fireEvent.pointerDown(inside);
    fireEvent.keyDown(inside, { key: 'Delete' });
    expect(calls.remove).toHaveBeenCalledTimes(1);
    // A menu the map opened takes the focus and gives it back to the page: Delete is still the map's.
    const menu = document.createElement('div');
    menu.setAttribute('role', 'menu');
    document.body.append(menu);
    fireEvent.focusIn(menu);
    fireEvent.keyDown(document.body, { key: 'Delete' });
    expect(calls.remove).toHaveBeenCalledTimes(2);
    // The card keeps the focus while the reader beside the map is clicked.
    fireEvent.pointerDown(outside);
    fireEvent.keyDown(inside, { key: 'Delete' });
    expect(calls.remove).toHaveBeenCalledTimes(2);
  });

  it('tracks whether Alt is held', () => {
    const { hook } = setup();
    fireEvent.keyDown(window, { key: 'Alt' });
    expect(hook.result.current.current).toBe(true);
    fireEvent.keyUp(window, { key: 'Alt' });
    expect(hook.result.current.current).toBe(false);
  });
});

describe('canvas state per notebook', () => {
  const a = makeCard({ id: 'a' });
  const b = makeCard({ id: 'b' });

  it('the tag filter goes back to none in another notebook', () => {
    const hook = renderHook(({ notebookId }) => useNotebookScoped<string | null>(notebookId, null), { initialProps: { notebookId: 'one' } });
    act(() => hook.result.current[1]('tag-1'));
    expect(hook.result.current[0]).toBe('tag-1');
    hook.rerender({ notebookId: 'two' });
    expect(hook.result.current[0]).toBeNull();
  });

  it('menus, card text and editor close in another notebook', () => {
    const hook = renderHook(({ notebookId }) => useCanvasPopups(notebookId, [a, b]), { initialProps: { notebookId: 'one' } });
    act(() => {
      hook.result.current.setNodeMenu({ id: 'a', at: { x: 1, y: 1 } });
      hook.result.current.setPeek({ id: 'a', at: { x: 1, y: 1 } });
      hook.result.current.setEditor({ id: 'b', at: { x: 1, y: 1 } });
    });
    hook.rerender({ notebookId: 'two' });
    const { nodeMenu, edgeMenu, peek, editor } = hook.result.current;
    expect([nodeMenu, edgeMenu, peek, editor]).toEqual([null, null, null, null]);
  });

  it('density and outline flag are written back for the notebook now shown, a value just read included', () => {
    localStorage.clear();
    localStorage.setItem('kestrovan:mindmap-density:one', 'study');
    localStorage.setItem('kestrovan:mindmap-density:two', 'enormous');
    localStorage.setItem('kestrovan:mindmap-outline:two', 'ajar');
    const hook = renderHook(({ notebookId }) => useMapPreferences(notebookId), { initialProps: { notebookId: 'one' } });
    act(() => hook.result.current.setPref({ outlineOpen: true }));
    hook.rerender({ notebookId: 'two' });
    expect(hook.result.current.density).toBe('standard');
    const stored = (id: string) => [localStorage.getItem(`kestrovan:mindmap-density:${id}`), localStorage.getItem(`kestrovan:mindmap-outline:${id}`)];
    expect(stored('one')).toEqual(['study', 'open']);
    expect(stored('two')).toEqual(['standard', 'closed']);
  });

  it("a card's text closes when its card goes, and stays closed when it comes back", () => {
    const hook = renderHook(({ cards }) => useCanvasPopups('one', cards), { initialProps: { cards: [a, b] } });
    act(() => hook.result.current.setPeek({ id: 'a', at: { x: 1, y: 1 } }));
    hook.rerender({ cards: [b] });
    expect(hook.result.current.peek).toBeNull();
    hook.rerender({ cards: [a, b] });
    expect(hook.result.current.peek).toBeNull();
  });
});

describe('useCentreOnOutsideSelection', () => {
  it('a card selected elsewhere before its node exists is centred once the node appears, once', () => {
    const ownSelection = { current: null as string | null };
    const centre = vi.fn();
    const node = { id: 'late', position: { x: 0, y: 0 } };
    const hook = renderHook(({ lookup }) => useCentreOnOutsideSelection('late', lookup, ownSelection, centre), {
      initialProps: { lookup: new Map<string, typeof node>() },
    });
    expect(centre).not.toHaveBeenCalled();
    hook.rerender({ lookup: new Map([['late', node]]) });
    hook.rerender({ lookup: new Map([['late', node]]) });
    expect(centre).toHaveBeenCalledExactlyOnceWith(node);
  });
});
