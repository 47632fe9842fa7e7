// The map's preferences per notebook (density, outline open) and the store they and the saved camera
// live in: local storage, or nothing kept without it.
import { useEffect, useState } from 'react';
import type { Density } from '../model/layout';
import { readMapPreferences, writeMapPreferences } from '../model/preferences';

export const mapStorage = (): Storage => {
  try {
    return window.localStorage;
  } catch {
    return { getItem: () => null, setItem: () => {} } as unknown as Storage;
  }
};

export function useMapPreferences(notebookId: string) {
  const [prefs, setPrefs] = useState(() => readMapPreferences(mapStorage(), notebookId));
  const held = prefs.notebookId === notebookId ? prefs : readMapPreferences(mapStorage(), notebookId);
  useEffect(() => {
    if (prefs.notebookId !== notebookId) setPrefs(readMapPreferences(mapStorage(), notebookId));
  }, [notebookId, prefs.notebookId]);
  // Written back whenever they or the notebook change, so a value just read (a default for one that
  // could not be read) is stored again.
  useEffect(() => {
    writeMapPreferences(mapStorage(), { notebookId, density: held.density, outlineOpen: held.outlineOpen }, notebookId);
  }, [notebookId, held.density, held.outlineOpen]);
  const setPref = (patch: Partial<{ density: Density; outlineOpen: boolean }>) => {
    setPrefs({ ...held, ...patch });
  };
  return { density: held.density, outlineOpen: held.outlineOpen, setPref };
}
