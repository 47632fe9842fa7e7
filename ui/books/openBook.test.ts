// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import type { FoliateSection } from 'foliate-js/view.js';
import { EpubOpenError, readableSections, type SpineBook } from './openBook';

type Item = [id: string, href: string, type?: string];

/**
 * A book shaped as the renderer makes it: manifest addresses kept as written (fragments included), one
 * section per spine item the manifest names, each sized and read by its item's address.
 */
function made(items: Item[], spine: string[], files: Record<string, string>): SpineBook & { sections: FoliateSection[] } {
  const manifest = items.map(([id, href, mediaType = 'application/xhtml+xml']) => ({ id, href: `OEBPS/${href}`, mediaType }));
  const loadText = (path: string) => files[path] ?? null;
  const getSize = (path: string) => files[path]?.length ?? 0;
  const sections = spine.flatMap((idref) => {
    const item = manifest.find((entry) => entry.id === idref);
    if (!item) return [];
    return [{ id: item.href, size: getSize(item.href), createDocument: async () => new DOMParser().parseFromString(loadText(item.href) ?? '', item.mediaType as DOMParserSupportedType) }];
  });
  return { sections, resources: { manifest, spine: spine.map((idref) => ({ idref })) }, getSize, loadText };
}

const page = (text: string) => `<html xmlns="http://www.w3.org/1999/xhtml"><body><h1 id="s">${text}</h1></body></html>`;
const spineOf = (book: SpineBook) => book.resources!.spine.map((ref) => ref.idref);
/** What resolving a contents link finds: the first manifest item with the address, and its spine place. */
const hrefIndex = (book: SpineBook, href: string) => {
  const item = book.resources!.manifest.find((entry) => entry.href === href);
  return book.resources!.spine.findIndex((ref) => ref.idref === item?.id);
};

describe('readableSections', () => {
  it('reads items that point into one file as one section, where the file first comes', async () => {
    const book = made(
      [['nav', 'nav.xhtml'], ['s1', 'ch.xhtml#s1'], ['s2', 'ch.xhtml#s2'], ['c2', 'c2.xhtml'], ['s3', 'ch.xhtml#s3'], ['c3', 'c3.xhtml']],
      ['s1', 's2', 'c2', 's3', 'c3'],
      { 'OEBPS/ch.xhtml': page('One'), 'OEBPS/c2.xhtml': page('Two'), 'OEBPS/c3.xhtml': page('Three') },
    );
    expect(await readableSections(book)).toEqual({ missing: [] });
    expect(book.sections.map((s) => s.id)).toEqual(['OEBPS/ch.xhtml', 'OEBPS/c2.xhtml', 'OEBPS/c3.xhtml']);
    expect(spineOf(book)).toEqual(['s1', 'c2', 'c3']);
    expect(book.sections.every((s) => s.size > 0)).toBe(true);
    const docs = await Promise.all(book.sections.map((s) => s.createDocument!()));
    expect(docs.map((d) => d.querySelector('h1')?.textContent)).toEqual(['One', 'Two', 'Three']);
    // Contents links and locations find each file's section.
    expect(['OEBPS/ch.xhtml', 'OEBPS/c2.xhtml', 'OEBPS/c3.xhtml', 'OEBPS/nav.xhtml'].map((href) => hrefIndex(book, href))).toEqual([0, 1, 2, -1]);
  });

  it('leaves out a spine item whose file is absent and names it, keeping the order of the rest', async () => {
    const book = made(
      [['c1', 'c1.xhtml'], ['c2', 'c2.xhtml'], ['c3', 'c3.xhtml'], ['e', 'empty.xhtml']],
      ['c1', 'c2', 'ghost', 'e', 'c3'],
      { 'OEBPS/c1.xhtml': page('One'), 'OEBPS/c3.xhtml': page('Three'), 'OEBPS/empty.xhtml': '' },
    );
    expect(await readableSections(book)).toEqual({ missing: ['OEBPS/c2.xhtml', 'ghost'] });
    // An empty file is there: only an absent one is missing.
    expect(book.sections.map((s) => s.id)).toEqual(['OEBPS/c1.xhtml', 'OEBPS/empty.xhtml', 'OEBPS/c3.xhtml']);
    expect(spineOf(book)).toEqual(['c1', 'e', 'c3']);
    expect(hrefIndex(book, 'OEBPS/c3.xhtml')).toBe(2);
  });

  it('refuses a book none of whose parts can be read, naming them', async () => {
    const book = made([['c1', 'c1.xhtml#a'], ['c2', 'c2.xhtml']], ['c1', 'c2'], {});
    const refused = readableSections(book);
    await expect(refused).rejects.toBeInstanceOf(EpubOpenError);
    await expect(refused).rejects.toThrow('OEBPS/c1.xhtml, OEBPS/c2.xhtml');
  });

  it('parses a section whose type has parameters as its plain type', async () => {
    const book = made([['c1', 'c1.xhtml', 'application/xhtml+xml; charset=utf-8']], ['c1'], { 'OEBPS/c1.xhtml': page('Typed') });
    await readableSections(book);
    expect((await book.sections[0]!.createDocument!()).querySelector('h1')?.textContent).toBe('Typed');
  });
});
