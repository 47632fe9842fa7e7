// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { migrateLegacyStorageKeys } from './storage';

/** A storage whose writes to the keys in `refuse` throw, as a full storage does. */
class FakeStorage implements Storage {
  private readonly map = new Map<string, string>();
  constructor(
    entries: Record<string, string>,
    private readonly refuse: string[] = [],
  ) {
    for (const [k, v] of Object.entries(entries)) this.map.set(k, v);
  }
  get length() {
    return this.map.size;
  }
  key(i: number) {
    return [...this.map.keys()][i] ?? null;
  }
  getItem(k: string) {
    return this.map.get(k) ?? null;
  }
  setItem(k: string, v: string) {
    if (this.refuse.includes(k)) throw new DOMException('quota exceeded', 'QuotaExceededError');
    this.map.set(k, v);
  }
  removeItem(k: string) {
    this.map.delete(k);
  }
  clear() {
    this.map.clear();
  }
  entries() {
    return Object.fromEntries(this.map);
  }
}

describe('migrateLegacyStorageKeys', () => {
  it('moves keys of both separators and counts the copies', () => {
    const storage = new FakeStorage({
      'orvandel.theme': 'dark',
      'orvandel:pdf-zoom:doc1': '1.5',
      other: 'x',
    });
    expect(migrateLegacyStorageKeys(storage)).toBe(2);
    expect(storage.entries()).toEqual({ 'kestrovan.theme': 'dark', 'kestrovan:pdf-zoom:doc1': '1.5', other: 'x' });
  });

  it('keeps the value already under the new key and still removes the old key', () => {
    const storage = new FakeStorage({ 'orvandel.theme': 'dark', 'kestrovan.theme': 'light' });
    expect(migrateLegacyStorageKeys(storage)).toBe(0);
    expect(storage.entries()).toEqual({ 'kestrovan.theme': 'light' });
  });

  it('leaves a key with the former prefix but no separator alone', () => {
    const storage = new FakeStorage({ orvandeltheme: 'dark' });
    expect(migrateLegacyStorageKeys(storage)).toBe(0);
    expect(storage.entries()).toEqual({ orvandeltheme: 'dark' });
  });

  it('keeps the old key when its copy fails, and moves the others', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const storage = new FakeStorage(
      { 'orvandel.reading': '{"font":18}', 'orvandel.theme': 'dark' },
      ['kestrovan.reading'],
    );
    expect(migrateLegacyStorageKeys(storage)).toBe(1);
    expect(storage.entries()).toEqual({ 'orvandel.reading': '{"font":18}', 'kestrovan.theme': 'dark' });
    expect(warn).toHaveBeenCalledOnce();
    warn.mockRestore();
  });

  it('works on the web view storage', () => {
    localStorage.setItem('orvandel.theme', 'dark');
    expect(migrateLegacyStorageKeys(localStorage)).toBe(1);
    expect(localStorage.getItem('kestrovan.theme')).toBe('dark');
    expect(localStorage.getItem('orvandel.theme')).toBeNull();
  });
});
