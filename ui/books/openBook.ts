// Checks that a book file can be opened, with a message the reader pane shows when it cannot.
import type { FoliateSection } from 'foliate-js/view.js';
import { baseType } from './sectionCleaner';

export class EpubOpenError extends Error {
  override name = 'EpubOpenError';
}

const ZIP_MAGIC = [0x50, 0x4b, 0x03, 0x04];

export async function assertZip(file: Blob): Promise<void> {
  const head = new Uint8Array(await file.slice(0, 4).arrayBuffer());
  if (!ZIP_MAGIC.every((byte, i) => head[i] === byte)) throw new EpubOpenError('This file is not an EPUB book: it is not a zip archive.');
}

/** The renderer's own failure as a message for the pane. */
export function openFailureText(error: unknown): string {
  if (error instanceof EpubOpenError) return error.message;
  const message = error instanceof Error ? error.message : String(error);
  if (/container/i.test(message)) return 'This book has no container file (META-INF/container.xml).';
  if (/package document/i.test(message)) return 'This book has no readable package document.';
  return `This book could not be opened: ${message}`;
}

interface ManifestItem {
  id: string;
  href: string;
  mediaType?: string;
}

/** The parts of a freshly made book that decide which sections it shows. */
export interface SpineBook {
  sections: FoliateSection[];
  resources?: { manifest: ManifestItem[]; spine: Array<{ idref: string }> };
  getSize?: (path: string) => number;
  loadText?: (path: string) => Promise<string | null> | string | null;
}

// Types a section document can be parsed as; a type with parameters is parsed without them.
const PARSED_TYPES = new Set(['application/xhtml+xml', 'text/html', 'application/xml', 'text/xml', 'image/svg+xml']);

const fileOf = (href: string) => href.split('#')[0] ?? href;

async function isPresent(book: SpineBook, path: string, size: number): Promise<boolean> {
  if (size > 0 || !book.loadText) return size > 0;
  // An empty file is there all the same; the archive answers null only for a name it lacks.
  try {
    return (await book.loadText(path)) !== null;
  } catch {
    return false;
  }
}

/**
 * Makes the book's sections its readable files, in spine order, and returns the parts that are missing.
 * A spine item's file is its address without the fragment; items naming a file an earlier item already
 * shows are that one section (the file is read once, where it first comes; its headings stay reachable
 * from the contents). A spine item whose file is not in the archive, or whose id the manifest lacks, is
 * left out and named in the result. The renderer's spine is cut down the same way, so locations and
 * contents links still name the right section. Refuses a book with nothing readable.
 */
export async function readableSections(book: SpineBook): Promise<{ missing: string[] }> {
  const resources = book.resources;
  if (!resources) {
    if (book.sections.length === 0) throw new EpubOpenError('This book has no sections to show.');
    return { missing: [] };
  }
  const { manifest, spine } = resources;
  for (const item of manifest) item.href = fileOf(item.href);
  const missing: string[] = [];
  const shown = new Set<string>();
  const kept: Array<{ ref: { idref: string }; section: FoliateSection; item: ManifestItem }> = [];
  // The renderer made one section per spine item the manifest names, in spine order.
  let next = 0;
  for (const ref of spine) {
    const item = manifest.find((entry) => entry.id === ref.idref);
    const section = item ? book.sections[next++] : undefined;
    if (!item || !section) {
      missing.push(ref.idref);
      continue;
    }
    if (shown.has(item.href)) continue;
    shown.add(item.href);
    const size = book.getSize?.(item.href) ?? section.size;
    if (!(await isPresent(book, item.href, size))) {
      missing.push(item.href);
      continue;
    }
    section.id = item.href;
    section.size = size;
    const type = baseType(item.mediaType ?? '');
    const loadText = book.loadText;
    if (loadText && PARSED_TYPES.has(type)) {
      section.createDocument = async () => new DOMParser().parseFromString((await loadText(item.href)) ?? '', type as DOMParserSupportedType);
    }
    kept.push({ ref, section, item });
  }
  if (kept.length === 0) {
    throw new EpubOpenError(missing.length > 0 ? `No part of this book can be read: ${missing.join(', ')} missing.` : 'This book has no sections to show.');
  }
  // Lookups by address find the item the spine kept for that file.
  const keptItems = new Set(kept.map(({ item }) => item));
  const dropped = manifest.filter((item) => !keptItems.has(item) && shown.has(item.href));
  manifest.splice(0, manifest.length, ...manifest.filter((item) => !dropped.includes(item)));
  spine.splice(0, spine.length, ...kept.map(({ ref }) => ref));
  book.sections = kept.map(({ section }) => section);
  return { missing };
}

/** The notice of a book that opened without some of its parts. */
export function missingPartsNotice(missing: readonly string[]): string {
  return missing.length === 1
    ? `A part of this book is missing: ${missing[0]}. The rest of the book opens without it.`
    : `Parts of this book are missing: ${missing.join(', ')}. The rest of the book opens without them.`;
}
