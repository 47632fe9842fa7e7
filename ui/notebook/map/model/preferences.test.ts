import { describe, expect, it } from 'vitest';
import { type PreferenceStorage, readMapPreferences, readSavedViewport, writeMapPreferences, writeSavedViewport } from './preferences';

const memory = (entries: Record<string, string> = {}) => {
  const map = new Map(Object.entries(entries));
  const storage: PreferenceStorage = { getItem: (k) => map.get(k) ?? null, setItem: (k, v) => void map.set(k, v) };
  return { storage, map };
};
const broken: PreferenceStorage = {
  getItem: () => {
    throw new Error('denied');
  },
  setItem: () => {
    throw new Error('full');
  },
};

describe('saved viewport', () => {
  const cases = [
    { name: 'valid', text: '{"x":1,"y":-2,"zoom":0.5}', want: { x: 1, y: -2, zoom: 0.5 } },
    { name: 'not JSON', text: '{x:1', want: null },
    { name: 'a field as text', text: '{"x":"1","y":0,"zoom":1}', want: null },
    { name: 'overflowing to infinity', text: '{"x":1e999,"y":0,"zoom":1}', want: null },
    { name: 'missing zoom', text: '{"x":1,"y":0}', want: null },
    { name: 'null', text: 'null', want: null },
  ];
  it.each(cases)('$name', ({ text, want }) => {
    expect(readSavedViewport(memory({ 'kestrovan:mindmap-viewport:nb': text }).storage, 'nb')).toEqual(want);
  });

  it('round-trips and ignores a broken storage', () => {
    const { storage } = memory();
    writeSavedViewport(storage, 'nb', { x: 3, y: 4, zoom: 1.25 });
    expect(readSavedViewport(storage, 'nb')).toEqual({ x: 3, y: 4, zoom: 1.25 });
    expect(readSavedViewport(broken, 'nb')).toBeNull();
    expect(() => writeSavedViewport(broken, 'nb', { x: 0, y: 0, zoom: 1 })).not.toThrow();
  });
});

describe('density and outline flag', () => {
  const cases = [
    { name: 'stored values', density: 'study', outline: 'open', want: { density: 'study', outlineOpen: true } },
    { name: 'unknown density, closed', density: 'huge', outline: 'closed', want: { density: 'standard', outlineOpen: false } },
    { name: 'outline flag other than open', density: 'compact', outline: 'true', want: { density: 'compact', outlineOpen: false } },
  ];
  it.each(cases)('$name', ({ density, outline, want }) => {
    const { storage } = memory({ 'kestrovan:mindmap-density:nb': density, 'kestrovan:mindmap-outline:nb': outline });
    expect(readMapPreferences(storage, 'nb')).toEqual({ notebookId: 'nb', ...want });
  });

  it('defaults when nothing or a broken storage', () => {
    expect(readMapPreferences(memory().storage, 'x')).toEqual({ notebookId: 'x', density: 'standard', outlineOpen: false });
    expect(readMapPreferences(broken, 'x')).toEqual({ notebookId: 'x', density: 'standard', outlineOpen: false });
    expect(writeMapPreferences(broken, { notebookId: 'x', density: 'study', outlineOpen: true }, 'x')).toBe(true);
  });

  it('values held for the previous notebook are never written under the new one', () => {
    const { storage, map } = memory({ 'kestrovan:mindmap-density:one': 'study', 'kestrovan:mindmap-density:two': 'compact' });
    const held = readMapPreferences(storage, 'one');
    // The notebook switches to "two" before the held values are re-read.
    expect(writeMapPreferences(storage, held, 'two')).toBe(false);
    expect(map.get('kestrovan:mindmap-density:two')).toBe('compact');
    expect(writeMapPreferences(storage, readMapPreferences(storage, 'two'), 'two')).toBe(true);
    expect(map.get('kestrovan:mindmap-outline:two')).toBe('closed');
    expect(map.get('kestrovan:mindmap-density:one')).toBe('study');
  });
});
