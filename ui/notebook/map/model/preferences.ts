import type { Viewport } from './camera';
import { type Density, densities } from './layout';

export const viewportKey = (notebookId: string) => `kestrovan:mindmap-viewport:${notebookId}`;
export const densityKey = (notebookId: string) => `kestrovan:mindmap-density:${notebookId}`;
export const outlineKey = (notebookId: string) => `kestrovan:mindmap-outline:${notebookId}`;

/** The part of web storage the preferences use; reads and writes may throw. */
export interface PreferenceStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

function read(storage: PreferenceStorage, key: string): string | null {
  try {
    return storage.getItem(key);
  } catch {
    return null;
  }
}

function write(storage: PreferenceStorage, key: string, value: string): void {
  try {
    storage.setItem(key, value);
  } catch {
    // A preference that cannot be written is simply not kept.
  }
}

export function readSavedViewport(storage: PreferenceStorage, notebookId: string): Viewport | null {
  const text = read(storage, viewportKey(notebookId));
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== 'object' || value === null) return null;
  const { x, y, zoom } = value as Record<string, unknown>;
  const finite = (n: unknown): n is number => typeof n === 'number' && Number.isFinite(n);
  return finite(x) && finite(y) && finite(zoom) ? { x, y, zoom } : null;
}

export function writeSavedViewport(storage: PreferenceStorage, notebookId: string, viewport: Viewport): void {
  write(storage, viewportKey(notebookId), JSON.stringify({ x: viewport.x, y: viewport.y, zoom: viewport.zoom }));
}

/** Density and outline flag, held together with the notebook they were read for. */
export interface MapPreferences {
  notebookId: string;
  density: Density;
  outlineOpen: boolean;
}

export function readMapPreferences(storage: PreferenceStorage, notebookId: string): MapPreferences {
  const density = read(storage, densityKey(notebookId));
  return {
    notebookId,
    density: densities.includes(density as Density) ? (density as Density) : 'standard',
    outlineOpen: read(storage, outlineKey(notebookId)) === 'open',
  };
}

/**
 * Writes the held values under their own notebook's keys, and only while that notebook is the current one:
 * values read for the previous notebook are never written under a new notebook's id.
 */
export function writeMapPreferences(storage: PreferenceStorage, held: MapPreferences, currentNotebookId: string): boolean {
  if (held.notebookId !== currentNotebookId) return false;
  write(storage, densityKey(held.notebookId), held.density);
  write(storage, outlineKey(held.notebookId), held.outlineOpen ? 'open' : 'closed');
  return true;
}
