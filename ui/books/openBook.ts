// Checks that a book file can be opened, with a message the reader pane shows when it cannot.
import type { FoliateBook } from 'foliate-js/view.js';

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

/** Every spine item must be in the archive; a book without one is refused as a whole. */
export function assertSections(book: Pick<FoliateBook, 'sections'>, spineLength: number): void {
  if (book.sections.length === 0) throw new EpubOpenError('This book has no sections to show.');
  if (book.sections.length < spineLength) throw new EpubOpenError('A part of this book is missing: its spine names an item the manifest lacks.');
  const missing = book.sections.find((section) => !(section.size > 0));
  if (missing) throw new EpubOpenError(`A part of this book is missing: ${missing.id}.`);
}
