import { describe, expect, it, vi } from 'vitest';
import { findAll, findInPages, locateQuote, pageResult } from './find';

describe('findAll maps matches back to the original characters', () => {
  it.each([
    { name: 'plain', text: 'The Cat and the cat', query: 'CAT', want: ['Cat', 'cat'] },
    // "İ" lower-cases to two units: offsets into a lower-cased copy would be one too far per "İ".
    { name: 'after length-changing letters', text: 'İİ word İ Word', query: 'word', want: ['word', 'Word'] },
    { name: 'the expanding letter itself', text: 'xİy', query: 'i̇', want: ['İ'] },
    { name: 'astral letters before the match', text: '𐐀𐐀 deseret', query: 'deseret', want: ['deseret'] },
    { name: 'no overlap: the next search starts at the end of the match', text: 'aaaa', query: 'aa', want: ['aa', 'aa'] },
    { name: 'nothing found', text: 'abc', query: 'abd', want: [] },
    { name: 'plain ASCII with white space runs', text: 'Two\tNFSS  nfss\nNfSs', query: 'nFSS', want: ['NFSS', 'nfss', 'NfSs'] },
    { name: 'an ASCII query in a text that is not', text: 'Ça NFSS İ nfss', query: 'nfss', want: ['NFSS', 'nfss'] },
    { name: 'typeset quotes, dashes and ligatures', text: '“NFSS’s” — ﬁne nfss–fonts', query: 'nfss', want: ['NFSS', 'nfss'] },
    // Lower-cased at once, a final "Σ" becomes "ς"; one letter at a time it is "σ", as in the query.
    { name: 'a capital sigma at the end of a word', text: 'ΟΔΟΣ και ΟΔΟΣ.', query: 'οδοσ', want: ['ΟΔΟΣ', 'ΟΔΟΣ'] },
    { name: 'a final small sigma stays itself', text: 'οδος ΟΔΟΣ', query: 'οδος', want: ['οδος'] },
  ])('$name', ({ text, query, want }) => {
    const ranges = findAll(text, query);
    expect(ranges.map((r) => text.slice(r.start, r.end))).toEqual(want);
  });

  it('gives the original offsets after an expanding letter', () => {
    expect(findAll('İİ word', 'word')).toEqual([{ start: 3, end: 7 }]);
  });

  it('gives the original offsets after any letter of Unicode', () => {
    const misplaced: string[] = [];
    for (let code = 0; code <= 0x10ffff; code++) {
      if (code >= 0xd800 && code <= 0xdfff) continue;
      const letter = String.fromCodePoint(code);
      const [found] = findAll(`${letter}${letter} Word`, 'word');
      if (found?.start !== 2 * letter.length + 1) misplaced.push(code.toString(16));
    }
    expect(misplaced).toEqual([]);
  });

  it('refuses an empty query instead of matching everywhere', () => {
    expect(findAll('some text', '')).toEqual([]);
  });
});

describe('pageResult', () => {
  it('cuts 50 characters of context and marks the cut before', () => {
    const text = 'a'.repeat(60) + 'NEEDLE' + 'b'.repeat(70);
    const r = pageResult(3, text, { start: 60, end: 66 });
    expect(r).toMatchObject({ id: '3:60', label: 'p.3', match: 'NEEDLE', page: 3, offset: 60 });
    expect(r.pre).toBe('…' + 'a'.repeat(50));
    expect(r.post).toBe('b'.repeat(50) + '…');
  });

  it('keeps short context whole, without a leading cut sign', () => {
    const r = pageResult(1, 'see the word here', { start: 8, end: 12 });
    expect(r.pre).toBe('see the ');
    expect(r.post).toBe(' here…');
  });
});

describe('findInPages', () => {
  const pages = ['Alpha beta', 'nothing', 'BETA and beta'];
  const text = (p: number) => Promise.resolve(pages[p - 1] ?? '');

  it('searches every page in order', async () => {
    const results = await findInPages(3, text, 'beta');
    expect(results.map((r) => [r.page, r.offset, r.match])).toEqual([
      [1, 6, 'beta'],
      [3, 0, 'BETA'],
      [3, 9, 'beta'],
    ]);
  });

  it('refuses an empty query without reading any page', async () => {
    const read = vi.fn(text);
    expect(await findInPages(3, read, '')).toEqual([]);
    expect(read).not.toHaveBeenCalled();
  });

  it('stops between pages once aborted', async () => {
    const controller = new AbortController();
    const read = vi.fn(async (p: number) => {
      if (p === 1) controller.abort();
      return pages[p - 1] ?? '';
    });
    await findInPages(3, read, 'beta', controller.signal);
    expect(read).toHaveBeenCalledTimes(1);
  });

  it('stops at 500 results', async () => {
    const results = await findInPages(2, () => Promise.resolve('x '.repeat(400)), 'x');
    expect(results).toHaveLength(500);
    expect(results.at(-1)?.page).toBe(2);
  });
});

describe('locateQuote', () => {
  it.each([
    { name: 'white space differs', page: 'one  two\nthree four', quote: ' two three ', want: 'two\nthree' },
    { name: 'taken literally', page: 'a (b) c', quote: '(b) c', want: '(b) c' },
    { name: 'case-sensitive', page: 'Word word', quote: 'word', want: 'word' },
  ])('$name', ({ page, quote, want }) => {
    const r = locateQuote(page, quote);
    expect(r && page.slice(r.start, r.end)).toBe(want);
  });

  it.each(['', '   ', 'absent words'])('finds no range for %j', (quote) => {
    expect(locateQuote('some page text', quote)).toBeNull();
  });
});
