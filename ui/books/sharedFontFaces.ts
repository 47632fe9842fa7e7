// One font face per distinct font file across documents and their reopenings. pdf.js installs every
// font a document draws with as a face of its own in `document.fonts`, named after the document;
// the engine keeps memory for each face it was given even after the face is taken off the page,
// so a book closed and opened again would add its fonts' worth each time. Here a font whose bytes
// were seen before draws with the face already made for them.
// Each face keeps about 40 KB of the web process for the life of the page (most of it in the C
// allocator's main heap: the rasteriser's face and the engine's font objects). A book typeset from
// many small font subsets (a music reference brings one per example, hundreds in all) would hold
// some 35 MB that way, so a book gets at most `facesPerBook` faces; its further fonts are drawn
// as glyph outlines, which pdf.js keeps with the document and drops with it.

/** pdf.js's font object, as far as sharing reads and changes it. */
export interface PdfFontObject {
  attached?: boolean;
  readonly data?: Uint8Array;
  readonly loadedName: string;
  readonly cssFontInfo?: unknown;
  readonly systemFontInfo?: unknown;
  readonly missingFile?: boolean;
  disableFontFace?: boolean;
  getPathGenerator?: (...args: never[]) => unknown;
}

/** The part of pdf.js's font loader sharing replaces. */
export interface PdfFontLoader {
  bind(font: PdfFontObject): Promise<void>;
}

/** The page's face set, or a stand-in. */
export interface FaceSet {
  add(face: FontFace): unknown;
  delete(face: FontFace): unknown;
}

export interface SharedFontOptions {
  /** Font data, in bytes, of faces no open document uses that stay installed for a later opening. */
  keepUnusedBytes: number;
  /** Faces a book may have made over the page's life, however often it is opened. */
  facesPerBook: number;
  makeFace: (family: string, data: Uint8Array) => FontFace;
  digest: (data: Uint8Array) => Promise<string>;
}

/** Families of shared faces start so; a document's own faces start `g_<docId>_`. */
export const SHARED_FAMILY_PREFIX = 'pdf_font_';

/** Unused font data kept for reopening: the fonts of a few books. */
export const KEEP_UNUSED_FONT_BYTES = 24 * 1024 * 1024;

/** Past the fonts of an ordinary book (tens); the rest of a book of hundreds of subsets draws as outlines. */
export const FACES_PER_BOOK = 64;

/** The book has made all the faces it may: the font is to be drawn as glyph outlines. */
export class FaceBudgetSpent extends Error {
  constructor(book: string, faces: number) {
    super(`${book} has made its ${faces} font faces`);
    this.name = 'FaceBudgetSpent';
  }
}

interface Entry {
  family: string;
  face: FontFace;
  bytes: number;
  users: Set<string>;
  /** Settles once the face has loaded; rejects when it cannot. */
  loaded: Promise<unknown>;
}

async function sha256Hex(data: Uint8Array): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', data as Uint8Array<ArrayBuffer>));
  return Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
}

export class SharedFontFaces {
  readonly #fonts: FaceSet;
  readonly #options: SharedFontOptions;
  // Keyed by digest; the order of insertion is the order of last use, oldest first.
  readonly #entries = new Map<string, Entry>();
  // Owners released already: a font that arrives after its document closed does not hold its face.
  readonly #closed = new Set<string>();
  // Faces made for each book, never counted down: a face taken off keeps its engine memory.
  readonly #madeFor = new Map<string, number>();
  #next = 0;

  constructor(fonts: FaceSet, options: Partial<SharedFontOptions> = {}) {
    this.#fonts = fonts;
    this.#options = {
      keepUnusedBytes: KEEP_UNUSED_FONT_BYTES,
      facesPerBook: FACES_PER_BOOK,
      makeFace: (family, data) => new FontFace(family, data as Uint8Array<ArrayBuffer>),
      digest: sha256Hex,
      ...options,
    };
  }

  /**
   * The family of the face for `data`, installed on first use, and marks `owner` (an opening of
   * `book`) as using it. Rejects when the face cannot load; the entry is dropped then, so a later
   * use tries anew. Rejects with `FaceBudgetSpent` when a new face would pass the book's budget.
   */
  async acquire(data: Uint8Array, owner: string, book = owner): Promise<string> {
    const key = `${data.byteLength}:${await this.#options.digest(data)}`;
    let entry = this.#entries.get(key);
    if (entry) {
      this.#entries.delete(key);
    } else {
      const made = this.#madeFor.get(book) ?? 0;
      if (made >= this.#options.facesPerBook) throw new FaceBudgetSpent(book, made);
      this.#madeFor.set(book, made + 1);
      const family = `${SHARED_FAMILY_PREFIX}${this.#next++}`;
      const face = this.#options.makeFace(family, data);
      this.#fonts.add(face);
      entry = { family, face, bytes: data.byteLength, users: new Set(), loaded: face.loaded };
    }
    this.#entries.set(key, entry);
    if (!this.#closed.has(owner)) entry.users.add(owner);
    try {
      await entry.loaded;
    } catch (error) {
      if (this.#entries.get(key) === entry) this.#drop(key, entry);
      throw error;
    }
    return entry.family;
  }

  /** `owner` uses none of its faces any more; faces nobody uses are kept up to the byte budget. */
  release(owner: string) {
    this.#closed.add(owner);
    for (const entry of this.#entries.values()) entry.users.delete(owner);
    let unused = 0;
    for (const entry of this.#entries.values()) if (entry.users.size === 0) unused += entry.bytes;
    for (const [key, entry] of this.#entries) {
      if (unused <= this.#options.keepUnusedBytes) break;
      if (entry.users.size > 0) continue;
      unused -= entry.bytes;
      this.#drop(key, entry);
    }
  }

  /** Faces installed, and the font data they were made from. */
  get size(): { faces: number; bytes: number } {
    let bytes = 0;
    for (const entry of this.#entries.values()) bytes += entry.bytes;
    return { faces: this.#entries.size, bytes };
  }

  #drop(key: string, entry: Entry) {
    this.#entries.delete(key);
    this.#fonts.delete(entry.face);
  }
}

/**
 * Makes `loader` (the loader of the document `owner`, an opening of `book`) draw each embedded font
 * with the shared face for its bytes. Fonts that are not plain embedded files (system fonts, form
 * fonts, fonts drawn as paths, missing files) go to pdf.js's own binding. A font that gets no face
 * (it fails to load, or its book has made all it may) is drawn as glyph outlines.
 */
export function shareFontFaces(loader: PdfFontLoader, owner: string, shared: SharedFontFaces, book = owner) {
  const bind = loader.bind.bind(loader);
  loader.bind = async (font) => {
    const data = font.data;
    if (font.attached || !data || font.disableFontFace || font.systemFontInfo || font.cssFontInfo || font.missingFile)
      return bind(font);
    font.attached = true;
    let family: string;
    try {
      family = await shared.acquire(data, owner, book);
    } catch (error) {
      // pdf.js asks the worker for the font's glyph outlines then, and draws with those.
      font.disableFontFace = true;
      throw error;
    }
    drawWithFamily(font, family);
  };
}

/**
 * The canvas draws text in the font object's `loadedName`; the worker names a font's glyph paths
 * (text drawn as outlines, such as clipping text) after the document's own name, so those stay on it.
 */
function drawWithFamily(font: PdfFontObject, family: string) {
  const own = font.loadedName;
  const pathGenerator = font.getPathGenerator;
  let inPaths = false;
  Object.defineProperty(font, 'loadedName', { configurable: true, get: () => (inPaths ? own : family) });
  if (!pathGenerator) return;
  font.getPathGenerator = function (this: PdfFontObject, ...args: never[]) {
    inPaths = true;
    try {
      return pathGenerator.apply(this, args);
    } finally {
      inPaths = false;
    }
  };
}
