import { useSyncExternalStore } from 'react';

let immersive = false;
const listeners = new Set<() => void>();

export function isImmersive(): boolean {
  return immersive;
}

/** Changes the flag; subscribers hear of it only when the value changes. */
export function setImmersive(value: boolean): void {
  if (value === immersive) return;
  immersive = value;
  for (const listener of [...listeners]) listener();
}

export function toggleImmersive(): void {
  setImmersive(!immersive);
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** The application-wide immersive flag and its toggle. */
export function useImmersiveMode(): { immersive: boolean; toggle: () => void } {
  return { immersive: useSyncExternalStore(subscribe, isImmersive), toggle: toggleImmersive };
}
