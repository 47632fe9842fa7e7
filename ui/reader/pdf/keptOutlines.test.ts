import { beforeEach, describe, expect, it } from 'vitest';
import type { OutlineEntry } from '../../indexing/model/outline';
import { KEPT_BOOKS, KEPT_ENTRIES, KEPT_OUTLINES_KEY, keptOutlineKey, readKeptOutline, writeKeptOutline } from './keptOutlines';

class MemoryStorage implements Storage {
  items = new Map<string, string>();
  full = false;
  /** Keys whose writes fail, as a full storage refuses a value. */
  refused = new Set<string>();
  read: string[] = [];
  get length() {
    return this.items.size;
  }
  clear() {
    this.items.clear();
  }
  getItem(key: string) {
    this.read.push(key);
    return this.items.get(key) ?? null;
  }
  key(i: number) {
    return [...this.items.keys()][i] ?? null;
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
  setItem(key: string, value: string) {
    if (this.full || this.refused.has(key)) throw new Error('QuotaExceededError');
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

  it('keeps each book under its own key and reads only the index and that key', () => {
    const other = [{ label: 'Other', page: 2, depth: 0 }];
    writeKeptOutline(storage, 'a', outline);
    writeKeptOutline(storage, 'b', other);
    expect(JSON.parse(storage.getItem(KEPT_OUTLINES_KEY)!)).toEqual([{ file: 'b' }, { file: 'a' }]);
    storage.read = [];
    expect(readKeptOutline(storage, 'a', 9)).toEqual(outline);
    expect(storage.read).toEqual([KEPT_OUTLINES_KEY, keptOutlineKey('a')]);
    expect(readKeptOutline(storage, 'b', 9)).toEqual(other);
  });

  it('forgets the oldest book with its key when one more is kept', () => {
    for (let i = 0; i <= KEPT_BOOKS; i++) writeKeptOutline(storage, `book-${i}`, outline);
    expect(storage.getItem(keptOutlineKey('book-0'))).toBeNull();
    expect(readKeptOutline(storage, 'book-0', 9)).toBeNull();
    expect(readKeptOutline(storage, 'book-1', 9)).toEqual(outline);
    expect(storage.length).toBe(KEPT_BOOKS + 1);
  });

  it.each([
    { name: "the book's key", refused: () => keptOutlineKey('b') },
    { name: 'the index', refused: () => KEPT_OUTLINES_KEY },
  ])('keeps the books kept before, and no trace of the new one, when $name does not fit', ({ refused }) => {
    writeKeptOutline(storage, 'a', outline);
    storage.refused.add(refused());
    expect(() => writeKeptOutline(storage, 'b', outline)).not.toThrow();
    expect(readKeptOutline(storage, 'a', 9)).toEqual(outline);
    expect(readKeptOutline(storage, 'b', 9)).toBeNull();
    expect([...storage.items.keys()].sort()).toEqual([KEPT_OUTLINES_KEY, keptOutlineKey('a')].sort());
  });

  describe('a list of whole outlines an earlier build kept under the one key', () => {
    const other = [{ label: 'Other', page: 2, depth: 0 }];
    const oldList = JSON.stringify([
      { file: 'a', entries: outline },
      { file: 'b', entries: other },
    ]);

    it('is split into the books\' keys, the order kept, when it is first read', () => {
      storage.setItem(KEPT_OUTLINES_KEY, oldList);
      expect(readKeptOutline(storage, 'b', 9)).toEqual(other);
      expect(JSON.parse(storage.getItem(KEPT_OUTLINES_KEY)!)).toEqual([{ file: 'a' }, { file: 'b' }]);
      expect(readKeptOutline(storage, 'a', 9)).toEqual(outline);
      writeKeptOutline(storage, 'c', outline);
      expect(JSON.parse(storage.getItem(KEPT_OUTLINES_KEY)!)).toEqual([{ file: 'c' }, { file: 'a' }, { file: 'b' }]);
    });

    it('leaves out a book whose key does not fit', () => {
      storage.setItem(KEPT_OUTLINES_KEY, oldList);
      storage.refused.add(keptOutlineKey('a'));
      expect(readKeptOutline(storage, 'a', 9)).toBeNull();
      expect(readKeptOutline(storage, 'b', 9)).toEqual(other);
      expect(JSON.parse(storage.getItem(KEPT_OUTLINES_KEY)!)).toEqual([{ file: 'b' }]);
    });

    it('is dropped when not even the index fits', () => {
      storage.setItem(KEPT_OUTLINES_KEY, oldList);
      storage.full = true;
      expect(readKeptOutline(storage, 'a', 9)).toBeNull();
      expect(storage.length).toBe(0);
    });
  });
});
