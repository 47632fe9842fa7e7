// The map's keys: undo and redo, and the keys that build the map from the selected card (a sibling, a
// child, outdent, edit). Keys count for the map while the pointer or focus was last on it.
import { type RefObject, useEffect, useRef } from 'react';
import { type BuildKey, buildKeyAction, deleteKeyAction, encloses, historyKeyAction } from '../model/keys';

/**
 * Installs the map's key handlers. `ready` is true while a card is selected, none is being edited and
 * no dialog is open; `onBuild` performs a build key; `onDelete` deletes what is selected on the canvas.
 * Returns whether Alt is held, which makes a connection a link.
 */
export function useMapKeys(
  pane: RefObject<HTMLElement | null>,
  ready: boolean,
  undo: () => unknown,
  redo: () => unknown,
  onBuild: (action: BuildKey) => void,
  onDelete: () => void,
): RefObject<boolean> {
  const altHeld = useRef(false);
  const mapWasLast = useRef(false);
  // The handlers see the latest state without being installed again.
  const latest = useRef({ ready, onBuild, onDelete });
  latest.current = { ready, onBuild, onDelete };
  useEffect(() => {
    const onPointer = (event: Event) => {
      const el = pane.current;
      const target = event.target instanceof Node ? event.target : null;
      // Focus moving to an element around the map (a click on the empty canvas focuses its tab panel)
      // leaves the map as the last thing used.
      if (event.type === 'focusin' && el && target && encloses(target, el)) return;
      // So does the focus going into a menu or dialog (the connection menu opened by a click on it).
      if (event.type === 'focusin' && target instanceof Element && target.closest('[role="menu"], [role="dialog"]')) return;
      mapWasLast.current = !!el && !!target && el.contains(target);
    };
    // Alt from its keys, and from the modifier state every pointer event carries: Alt pressed before the
    // window had the focus sends the window no key-down. Leaving the window forgets it.
    const onAlt = (event: KeyboardEvent) => {
      if (event.key === 'Alt') altHeld.current = event.type === 'keydown';
    };
    const onPointerAlt = (event: PointerEvent) => {
      altHeld.current = event.altKey;
    };
    const onBlur = () => {
      altHeld.current = false;
    };
    const onKey = (event: KeyboardEvent) => {
      const scope = { pane: pane.current, mapWasLast: mapWasLast.current, ready: latest.current.ready };
      const history = historyKeyAction(event, scope);
      if (history) {
        event.preventDefault();
        void (history === 'undo' ? undo() : redo());
        return;
      }
      if (deleteKeyAction(event, scope)) {
        event.preventDefault();
        latest.current.onDelete();
        return;
      }
      const action = buildKeyAction(event, scope);
      if (action === null) return;
      event.preventDefault();
      latest.current.onBuild(action);
    };
    document.addEventListener('pointerdown', onPointer, true);
    document.addEventListener('focusin', onPointer, true);
    document.addEventListener('keydown', onKey);
    window.addEventListener('keydown', onAlt);
    window.addEventListener('keyup', onAlt);
    window.addEventListener('pointerdown', onPointerAlt, true);
    window.addEventListener('pointermove', onPointerAlt, true);
    window.addEventListener('blur', onBlur);
    return () => {
      document.removeEventListener('pointerdown', onPointer, true);
      document.removeEventListener('focusin', onPointer, true);
      document.removeEventListener('keydown', onKey);
      window.removeEventListener('keydown', onAlt);
      window.removeEventListener('keyup', onAlt);
      window.removeEventListener('pointerdown', onPointerAlt, true);
      window.removeEventListener('pointermove', onPointerAlt, true);
      window.removeEventListener('blur', onBlur);
    };
  }, [pane, undo, redo]);
  return altHeld;
}
