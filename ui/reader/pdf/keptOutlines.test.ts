import { beforeEach, describe, expect, it } from 'vitest';
import type { OutlineEntry } from '../../indexing/model/outline';
import { KEPT_BOOKS, KEPT_ENTRIES, KEPT_OUTLINES_KEY, readKeptOutline, writeKeptOutline } from './keptOutlines';

class MemoryStorage implements Storage {
  items = new Map<string, string>();
  full = false;
  get length() {
    return this.items.size;
  }
  clear() {
    this.items.clear();
  }
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  key(i: number) {
    return [...this.items.keys()][i] ?? null;
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
  setItem(key: string, value: string) {
    if (this.full) throw new Error('QuotaExceededError');
    this.items.set(key, value);
  }
}

const outline: OutlineEntry[] = [
  { label: 'One', page: 1, depth: 0 },
  { label: 'One.a', page: 4, depth: 1 },
  { label: 'Two', page: 9, depth: 0 },
];

let storage: MemoryStorage;
beforeEach(() => {
  storage = new MemoryStorage();
});

describe('kept outlines', () => {
  it('gives back the outline kept for the same file and none for another', () => {
    writeKeptOutline(storage, '/documents/a.pdf', outline);
    expect(readKeptOutline(storage, '/documents/a.pdf', 9)).toEqual(outline);
    expect(readKeptOutline(storage, '/documents/b.pdf', 9)).toBeNull();
    expect(readKeptOutline(null, '/documents/a.pdf', 9)).toBeNull();
  });

  it.each([
    { name: 'a page beyond the book', stored: JSON.stringify([{ file: 'f', entries: [{ label: 'x', page: 10, depth: 0 }] }]) },
    { name: 'a page that is no whole number', stored: JSON.stringify([{ file: 'f', entries: [{ label: 'x', page: 1.5, depth: 0 }] }]) },
    { name: 'an entry without a label', stored: JSON.stringify([{ file: 'f', entries: [{ page: 1, depth: 0 }] }]) },
    { name: 'no list', stored: JSON.stringify({ file: 'f', entries: [] }) },
    { name: 'text that is no JSON', stored: '[{' },
  ])('reads none from storage holding $name', ({ stored }) => {
    storage.setItem(KEPT_OUTLINES_KEY, stored);
    expect(readKeptOutline(storage, 'f', 9)).toBeNull();
  });

  it('keeps the books opened last, the one written first, and forgets the oldest', () => {
    for (let i = 0; i <= KEPT_BOOKS; i++) writeKeptOutline(storage, `book-${i}`, outline);
    writeKeptOutline(storage, 'book-1', outline);
    const files = (JSON.parse(storage.getItem(KEPT_OUTLINES_KEY)!) as { file: string }[]).map((k) => k.file);
    expect(files).toHaveLength(KEPT_BOOKS);
    expect(files.slice(0, 2)).toEqual(['book-1', `book-${KEPT_BOOKS}`]);
    expect(files).not.toContain('book-0');
  });

  it('keeps no outline too long to keep, and survives a full storage', () => {
    const long = Array.from({ length: KEPT_ENTRIES + 1 }, (_, i) => ({ label: `e${i}`, page: 1, depth: 0 }));
    writeKeptOutline(storage, 'long', long);
    expect(readKeptOutline(storage, 'long', 1)).toBeNull();
    storage.full = true;
    expect(() => writeKeptOutline(storage, 'a', outline)).not.toThrow();
    expect(readKeptOutline(storage, 'a', 9)).toBeNull();
  });
});
