// Values the map's overlays show, held outside the canvas component: a camera move changes the zoom
// on every frame and a drag changes its drop hint as it goes, and only what shows them draws again,
// not the whole map around them.
import { useState, useSyncExternalStore } from 'react';

export interface ShownStore<T> {
  get: () => T;
  /** Sets the value shown; listeners hear of a change only. */
  set: (value: T) => void;
  subscribe: (listener: () => void) => () => void;
}

export function createShownStore<T>(initial: T): ShownStore<T> {
  let value = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => value,
    set: (next) => {
      if (Object.is(next, value)) return;
      value = next;
      for (const listener of listeners) listener();
    },
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/** A store made once for the component's life, starting at `initial`. */
export function useShownStore<T>(initial: () => T): ShownStore<T> {
  return useState(() => createShownStore(initial()))[0];
}

/** The value shown now; the caller draws again when it changes. */
export function useShown<T>(store: ShownStore<T>): T {
  return useSyncExternalStore(store.subscribe, store.get);
}
