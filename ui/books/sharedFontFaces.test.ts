import { describe, expect, it } from 'vitest';
import { FaceBudgetSpent, shareFontFaces, SharedFontFaces, type PdfFontLoader, type PdfFontObject } from './sharedFontFaces';

/** A face set that records what is installed, and faces that load or fail as told. */
function page(fails: (bytes: Uint8Array) => boolean = () => false) {
  const installed = new Set<FontFace>();
  const made: string[] = [];
  const makeFace = (family: string, data: Uint8Array) => {
    made.push(family);
    const loaded = fails(data) ? Promise.reject(new Error('bad font')) : Promise.resolve();
    loaded.catch(() => {});
    return { family, loaded } as unknown as FontFace;
  };
  const families = () => [...installed].map((f) => f.family).sort();
  return { installed, made, makeFace, families };
}

const bytes = (fill: number, length = 1000) => new Uint8Array(length).fill(fill);

describe('SharedFontFaces', () => {
  it('makes one face per distinct font file, whichever document brings it', async () => {
    const p = page();
    const shared = new SharedFontFaces(p.installed, { makeFace: p.makeFace });
    const a = await shared.acquire(bytes(1), 'd0');
    const b = await shared.acquire(bytes(2), 'd0');
    // The same bytes in a new array, from another document and after the first one closed.
    shared.release('d0');
    const again = await Promise.all([shared.acquire(bytes(1), 'd1'), shared.acquire(bytes(1), 'd2')]);
    // Same fill, other length: another file.
    const longer = await shared.acquire(bytes(1, 1001), 'd1');
    expect(again).toEqual([a, a]);
    expect(new Set([a, b, longer]).size).toBe(3);
    expect(p.made).toEqual([a, b, longer]);
    expect(p.families()).toEqual([a, b, longer].sort());
  });

  it('keeps faces no open document uses up to the byte budget, dropping the longest unused first', async () => {
    const p = page();
    const shared = new SharedFontFaces(p.installed, { makeFace: p.makeFace, keepUnusedBytes: 2500 });
    const first = await shared.acquire(bytes(1), 'd0');
    await shared.acquire(bytes(2), 'd1');
    const third = await shared.acquire(bytes(3), 'd2');
    const held = await shared.acquire(bytes(4), 'd3');
    // Used again by a later document: now the most recently used of the three.
    await shared.acquire(bytes(1), 'd2');
    shared.release('d0');
    shared.release('d1');
    expect(p.families()).toHaveLength(4);
    shared.release('d2');
    // 3,000 unused bytes past a 2,500 budget: the one used longest ago goes.
    expect(p.families()).toEqual([first, third, held].sort());
    expect(shared.size).toEqual({ faces: 3, bytes: 3000 });
    // A face in use stays whatever the budget.
    const tight = new SharedFontFaces(p.installed, { makeFace: p.makeFace, keepUnusedBytes: 0 });
    const open = await tight.acquire(bytes(5), 'e0');
    await tight.acquire(bytes(6), 'e1');
    tight.release('e1');
    expect(tight.size).toEqual({ faces: 1, bytes: 1000 });
    expect(p.families()).toContain(open);
  });

  it('a font that arrives after its document closed does not hold its face', async () => {
    const p = page();
    const shared = new SharedFontFaces(p.installed, { makeFace: p.makeFace, keepUnusedBytes: 0 });
    shared.release('d0');
    await shared.acquire(bytes(1), 'd0');
    await shared.acquire(bytes(2), 'd1');
    shared.release('d1');
    expect(shared.size.faces).toBe(0);
    expect(p.installed.size).toBe(0);
  });

  it('a book makes at most its budget of faces over all its openings; the faces it has serve each opening', async () => {
    const p = page();
    const shared = new SharedFontFaces(p.installed, { makeFace: p.makeFace, facesPerBook: 2 });
    const made = [await shared.acquire(bytes(1), 'd0', 'book'), await shared.acquire(bytes(2), 'd0', 'book')];
    await expect(shared.acquire(bytes(3), 'd0', 'book')).rejects.toBeInstanceOf(FaceBudgetSpent);
    shared.release('d0');
    // Opened again: its faces serve it, and a font it had no face for still gets none.
    expect(await shared.acquire(bytes(2), 'd1', 'book')).toBe(made[1]);
    await expect(shared.acquire(bytes(4), 'd1', 'book')).rejects.toBeInstanceOf(FaceBudgetSpent);
    // Another book has a budget of its own, and shares the faces of the same font files.
    expect(await shared.acquire(bytes(3), 'd2', 'other')).toBe(p.made[2]);
    expect(await shared.acquire(bytes(1), 'd2', 'other')).toBe(made[0]);
    expect(p.made).toEqual([...made, p.made[2]]);
    expect(shared.size.faces).toBe(3);
  });

  it('a face that fails to load is taken off and made anew on the next use', async () => {
    let failing = true;
    const p = page(() => failing);
    const shared = new SharedFontFaces(p.installed, { makeFace: p.makeFace });
    await expect(Promise.all([shared.acquire(bytes(1), 'd0'), shared.acquire(bytes(1), 'd1')])).rejects.toThrow('bad font');
    expect(p.installed.size).toBe(0);
    failing = false;
    const family = await shared.acquire(bytes(1), 'd2');
    expect(p.made).toHaveLength(2);
    expect(p.families()).toEqual([family]);
  });
});

/** A font object shaped as pdf.js's: its name and glyph paths read from the document's own name. */
function pdfFont(own: string, fields: Partial<PdfFontObject> = {}) {
  const font = {
    attached: false,
    data: bytes(7),
    disableFontFace: false,
    ...fields,
    get loadedName() {
      return own;
    },
    getPathGenerator(_objs: never, character: never) {
      return `${(this as PdfFontObject).loadedName}_path_${String(character)}`;
    },
  };
  return font as typeof font & PdfFontObject;
}

describe('shareFontFaces', () => {
  it('draws embedded fonts in the shared family and leaves glyph paths named after the document', async () => {
    const p = page();
    const shared = new SharedFontFaces(p.installed, { makeFace: p.makeFace });
    const own: PdfFontObject[] = [];
    const loader = { bind: async (font: PdfFontObject) => void own.push(font) };
    shareFontFaces(loader, 'd0', shared);
    const font = pdfFont('g_d0_f1');
    await loader.bind(font);
    expect(font.attached).toBe(true);
    expect(font.loadedName).toBe(p.made[0]);
    expect(font.getPathGenerator({} as never, 'A' as never)).toBe('g_d0_f1_path_A');
    expect(font.loadedName).toBe(p.made[0]);

    // Fonts that are no plain embedded file are bound by pdf.js itself, under their own names.
    const others = [
      pdfFont('g_d0_f2', { data: undefined }),
      pdfFont('g_d0_f3', { systemFontInfo: { css: 'serif' } }),
      pdfFont('g_d0_f4', { cssFontInfo: { fontFamily: 'Form' } }),
      pdfFont('g_d0_f5', { disableFontFace: true }),
      pdfFont('g_d0_f6', { missingFile: true }),
    ];
    for (const other of others) await loader.bind(other);
    expect(own).toEqual(others);
    expect(others.map((o) => o.loadedName)).toEqual(['g_d0_f2', 'g_d0_f3', 'g_d0_f4', 'g_d0_f5', 'g_d0_f6']);
    expect(p.made).toHaveLength(1);
  });

  it.each([
    ['whose face fails', { fails: true, facesPerBook: 64 }, 'bad font'],
    ["past its book's budget of faces", { fails: false, facesPerBook: 0 }, 'font faces'],
  ])('a font %s is marked for the fallback drawn as glyph outlines', async (_, { fails, facesPerBook }, message) => {
    const p = page(() => fails);
    const shared = new SharedFontFaces(p.installed, { makeFace: p.makeFace, facesPerBook });
    const loader: PdfFontLoader = { bind: async () => {} };
    shareFontFaces(loader, 'd0', shared, 'book');
    const font = pdfFont('g_d0_f1');
    await expect(loader.bind(font)).rejects.toThrow(message);
    expect(font.disableFontFace).toBe(true);
    expect(font.loadedName).toBe('g_d0_f1');
    expect(p.installed.size).toBe(0);
  });
});
