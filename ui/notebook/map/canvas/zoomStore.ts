// The zoom the map's controls show, held outside the canvas component: a camera move changes it on
// every frame, and only what shows it draws again, not the whole map around it.
import { useState, useSyncExternalStore } from 'react';

export interface ZoomStore {
  get: () => number;
  /** Sets the zoom shown; listeners hear of a change only. */
  set: (zoom: number) => void;
  subscribe: (listener: () => void) => () => void;
}

export function createZoomStore(initial: number): ZoomStore {
  let value = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => value,
    set: (zoom) => {
      if (Object.is(zoom, value)) return;
      value = zoom;
      for (const listener of listeners) listener();
    },
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/** A store made once for the component's life, starting at `initial`. */
export function useZoomStore(initial: () => number): ZoomStore {
  return useState(() => createZoomStore(initial()))[0];
}

/** The zoom shown now; the caller draws again when it changes. */
export function useShownZoom(store: ZoomStore): number {
  return useSyncExternalStore(store.subscribe, store.get);
}
