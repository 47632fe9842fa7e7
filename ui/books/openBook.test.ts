// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import type { FoliateSection } from 'foliate-js/view.js';
import { EpubOpenError, malformedSectionNotice, readableSections, type SpineBook } from './openBook';
import { brokenContentsLinkNotice } from './bookContents';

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

  it('keeps a file the spine names twice as two sections in reading order', async () => {
    const book = made([['c1', 'c1.xhtml'], ['map', 'map.xhtml'], ['c2', 'c2.xhtml'], ['map2', 'map.xhtml']], ['map', 'c1', 'map', 'c2', 'map2'], {
      'OEBPS/c1.xhtml': page('One'),
      'OEBPS/c2.xhtml': page('Two'),
      'OEBPS/map.xhtml': page('Map'),
    });
    expect(await readableSections(book)).toEqual({ missing: [] });
    expect(book.sections.map((s) => s.id)).toEqual(['OEBPS/map.xhtml', 'OEBPS/c1.xhtml', 'OEBPS/map.xhtml', 'OEBPS/c2.xhtml', 'OEBPS/map.xhtml']);
    expect(spineOf(book)).toEqual(['map', 'c1', 'map', 'c2', 'map2']);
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

const OPF_NS = 'http://www.idpf.org/2007/opf';
type Listed = [id: string, href: string, type: string, fallback?: string];

/**
 * A book as the renderer makes it from a package: its manifest with the fallbacks the package names,
 * a section per spine reference with the location of its reference, the renderer's own lookups by
 * address and location, and its loading hook.
 */
function packaged(items: Listed[], spine: string[], files: Record<string, string>, extra: Partial<SpineBook> = {}) {
  const opf = new DOMParser().parseFromString(
    `<package xmlns="${OPF_NS}"><manifest>${items.map(([id, href, type, fb]) => `<item id="${id}" href="${href}" media-type="${type}"${fb ? ` fallback="${fb}"` : ''}/>`).join('')}</manifest><spine>${spine.map((id, i) => `<itemref idref="${id}" id="r${i}"/>`).join('')}</spine></package>`,
    'application/xml',
  );
  const manifest = items.map(([id, href, mediaType]) => ({ id, href: `OEBPS/${href}`, mediaType }));
  const refs = spine.map((idref) => ({ idref }));
  const loadText = (path: string) => files[path] ?? null;
  const getSize = (path: string) => files[path]?.length ?? 0;
  const sections = spine.map((idref, i) => ({ id: manifest.find((m) => m.id === idref)!.href, size: 1, cfi: `epubcfi(/6/${(i + 1) * 2}[r${i}])` }));
  const transformTarget = new EventTarget();
  const book: SpineBook & { sections: FoliateSection[] } = {
    sections,
    resources: { manifest, spine: refs, opf },
    loadText,
    getSize,
    loadBlob: (path: string) => new Blob([files[path] ?? ''], { type: 'image/png' }),
    transformTarget,
    // The renderer's lookups: the first item of an address and its first spine place; a location's
    // spine reference by its idref.
    resolveHref: (href: string) => {
      const item = manifest.find((m) => m.href === href.split('#')[0]);
      return item ? { index: refs.findIndex((r) => r.idref === item.id) } : null;
    },
    resolveCFI: (cfi: string) => {
      const step = Number(/^epubcfi\(\/6\/(\d+)/.exec(cfi)![1]);
      const idref = (opf.getElementsByTagNameNS(OPF_NS, 'itemref')[step / 2 - 1] as Element).getAttribute('idref');
      return { index: refs.findIndex((r) => r.idref === idref) };
    },
    ...extra,
  };
  /** What the renderer's loader hands on for the resource at `name`, after the hook. */
  const load = async (name: string, data: unknown, type: string) => {
    const detail = { data, type };
    Object.defineProperty(detail, 'name', { value: name });
    transformTarget.dispatchEvent(new CustomEvent('data', { detail }));
    return { data: await detail.data, type: detail.type };
  };
  return { book, load };
}

const JSON_TYPE = 'application/json';

describe('readableSections with fallbacks, SVG pages and locations', () => {
  it.each([
    { name: 'foreign XML to its XHTML fallback', items: [['x', 'a.xml', 'application/x-score+xml', 'h'], ['h', 'a.xhtml', 'application/xhtml+xml']] as Listed[], want: 'OEBPS/a.xhtml' },
    { name: 'along a chain past an item it cannot show', items: [['x', 'a.json', JSON_TYPE, 'y'], ['y', 'a.xml', 'application/xml', 'h'], ['h', 'a.xhtml', 'application/xhtml+xml']] as Listed[], want: 'OEBPS/a.xhtml' },
    { name: 'to an SVG fallback', items: [['x', 'a.xml', 'text/xml', 'v'], ['v', 'a.svg', 'image/svg+xml']] as Listed[], want: 'OEBPS/a.svg' },
    { name: 'an XHTML page given a generic XML type as it is', items: [['x', 'p.xml', 'application/xml', 'h'], ['h', 'b.xhtml', 'application/xhtml+xml']] as Listed[], want: 'OEBPS/p.xml' },
    { name: 'an XHTML item as it is, its fallback unused', items: [['x', 'a.xhtml', 'application/xhtml+xml', 'h'], ['h', 'b.xhtml', 'application/xhtml+xml']] as Listed[], want: 'OEBPS/a.xhtml' },
  ])('shows a spine item $name', async ({ items, want }) => {
    const files = { 'OEBPS/c1.xhtml': page('One'), 'OEBPS/p.xml': page('Shown'), 'OEBPS/a.xml': '<score/>', 'OEBPS/a.json': '{}', 'OEBPS/a.xhtml': page('Shown'), 'OEBPS/b.xhtml': page('B'), 'OEBPS/a.svg': '<svg xmlns="http://www.w3.org/2000/svg"><text>Shown</text></svg>' };
    const { book } = packaged([['c1', 'c1.xhtml', 'application/xhtml+xml'], ...items], ['c1', 'x'], files);
    expect(await readableSections(book)).toEqual({ missing: [] });
    expect(book.sections.map((s) => s.id)).toEqual(['OEBPS/c1.xhtml', want]);
    // The renderer loads the spine's own item: it now names the file shown.
    expect(book.resources!.manifest.find((m) => m.id === 'x')?.href).toBe(want);
    expect((await book.sections[1]!.createDocument!()).body.textContent).toBe('Shown');
    // A contents link to the replaced file finds the section shown in its place.
    expect(book.resolveHref!('OEBPS/' + items[0]![1] + '#s')?.index).toBe(1);
  });

  it.each([
    { name: 'no fallback', items: [['x', 'data.json', JSON_TYPE]] as Listed[] },
    { name: 'a fallback chain that comes back on itself', items: [['x', 'data.json', JSON_TYPE, 'y'], ['y', 'data.xml', 'application/xml', 'x']] as Listed[] },
    { name: 'a fallback the manifest lacks', items: [['x', 'data.json', JSON_TYPE, 'gone']] as Listed[] },
  ])('leaves out a spine item it cannot show with $name, naming it', async ({ items }) => {
    const { book } = packaged([['c1', 'c1.xhtml', 'application/xhtml+xml'], ...items], ['c1', 'x'], { 'OEBPS/c1.xhtml': page('One'), 'OEBPS/data.json': '{"a":1}', 'OEBPS/data.xml': '<a/>' });
    expect(await readableSections(book)).toEqual({ missing: ['OEBPS/data.json'] });
    expect(book.sections.map((s) => s.id)).toEqual(['OEBPS/c1.xhtml']);
  });

  it('loads an image the web view cannot decode from its first fallback it can', async () => {
    const { book, load } = packaged(
      [['c1', 'c1.xhtml', 'application/xhtml+xml'], ['jxl', 'f.jxl', 'image/jxl', 'tif'], ['tif', 'f.tiff', 'image/tiff', 'png'], ['png', 'f.png', 'image/png'], ['odd', 'o.jxl', 'image/jxl']],
      ['c1'],
      { 'OEBPS/c1.xhtml': page('One'), 'OEBPS/f.png': 'PNG BYTES', 'OEBPS/f.jxl': 'JXL', 'OEBPS/o.jxl': 'ODD' },
    );
    await readableSections(book);
    const loaded = await load('OEBPS/f.jxl', new Blob(['JXL']), 'image/jxl');
    expect([await (loaded.data as Blob).text(), loaded.type]).toEqual(['PNG BYTES', 'image/png']);
    // Without a fallback it can show, the image is handed on as it is.
    const odd = await load('OEBPS/o.jxl', 'ODD', 'image/jxl');
    expect(odd).toEqual({ data: 'ODD', type: 'image/jxl' });
  });

  it('lays an SVG spine item out as an XHTML page holding the drawing and its style sheets', async () => {
    const svg = '<?xml-stylesheet href="blob:sheet" type="text/css"?><svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><text>Plate one</text></svg>';
    const { book, load } = packaged([['p', 'plate.svg', 'image/svg+xml'], ['c1', 'c1.xhtml', 'application/xhtml+xml']], ['p', 'c1'], { 'OEBPS/plate.svg': svg, 'OEBPS/c1.xhtml': page('One') });
    await readableSections(book);
    const loaded = await load('OEBPS/plate.svg', svg, 'image/svg+xml');
    expect(loaded.type).toBe('application/xhtml+xml');
    const doc = new DOMParser().parseFromString(loaded.data as string, 'application/xhtml+xml');
    expect(doc.body.firstElementChild?.localName).toBe('svg');
    expect(doc.body.textContent).toBe('Plate one');
    expect(doc.querySelector('link[rel=stylesheet]')?.getAttribute('href')).toBe('blob:sheet');
    // Its text reads like any section's.
    expect((await book.sections[0]!.createDocument!()).body.textContent).toBe('Plate one');
    // An image in a page is not a page.
    expect(await load('OEBPS/other.svg', svg, 'image/svg+xml')).toEqual({ data: svg, type: 'image/svg+xml' });
  });

  it("finds a location in the spine reference it names when the spine names one file twice", async () => {
    const { book } = packaged([['c1', 'c1.xhtml', 'application/xhtml+xml'], ['map', 'map.xhtml', 'application/xhtml+xml'], ['gone', 'gone.xhtml', 'application/xhtml+xml']], ['map', 'gone', 'c1', 'map'], {
      'OEBPS/c1.xhtml': page('One'),
      'OEBPS/map.xhtml': page('Map'),
    });
    expect(await readableSections(book)).toEqual({ missing: ['OEBPS/gone.xhtml'] });
    expect(book.sections.map((s) => s.id)).toEqual(['OEBPS/map.xhtml', 'OEBPS/c1.xhtml', 'OEBPS/map.xhtml']);
    expect(['epubcfi(/6/2[r0]!/4/2/1:0)', 'epubcfi(/6/6[r2]!/4/2/1:0)', 'epubcfi(/6/8[r3]!/4/2,/1:0,/1:3)'].map((cfi) => book.resolveCFI!(cfi).index)).toEqual([0, 1, 2]);
  });

  it('reports a section declared XHTML that is not well-formed XML, once', async () => {
    const broken = '<html xmlns="http://www.w3.org/1999/xhtml"><body><p>Open<br></p></body></html>';
    const plain = '<html><body><p>No namespace</p></body></html>';
    const malformed: string[] = [];
    const { book, load } = packaged(
      [['c1', 'c1.xhtml', 'application/xhtml+xml'], ['c2', 'c2.xhtml', 'application/xhtml+xml'], ['c3', 'c3.xhtml', 'application/xhtml+xml']],
      ['c1', 'c2', 'c3'],
      { 'OEBPS/c1.xhtml': page('One'), 'OEBPS/c2.xhtml': broken, 'OEBPS/c3.xhtml': plain },
    );
    await readableSections(book, { onMalformed: (path) => malformed.push(path) });
    // The renderer reads each of the two as HTML; only the first is not XML at all.
    await load('OEBPS/c1.xhtml', page('One'), 'application/xhtml+xml');
    await load('OEBPS/c2.xhtml', broken, 'text/html');
    await load('OEBPS/c2.xhtml', broken, 'text/html');
    await load('OEBPS/c3.xhtml', plain, 'text/html');
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(malformed).toEqual(['OEBPS/c2.xhtml']);
    expect(malformedSectionNotice('OEBPS/c2.xhtml')).toBe('A part of this book is not well-formed: OEBPS/c2.xhtml. It is shown as far as it could be read.');
    // Its text is read as the web view shows it.
    expect((await book.sections[1]!.createDocument!()).body.textContent).toBe('Open');
  });

  it('labels picture entries and points contents links missing their folder at their section', async () => {
    const nav = `<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops"><body><nav epub:type="toc"><ol>
      <li><a href="c1.xhtml"><img src="t1.png" alt="Chapter One"/></a><ol><li><a href="c1.xhtml#s"><img src="s.png" title="A scene"/></a></li></ol></li>
      <li><a href="c2.xhtml">Two</a></li><li><a href="x.xml">Plate</a></li><li><a href="dup.xhtml">Dup</a></li><li><a href="none.xhtml">None</a></li><li><a href="https://example.org/c2.xhtml">Site</a></li></ol></nav></body></html>`;
    const toc = [
      { label: '', href: 'OEBPS/c1.xhtml', subitems: [{ label: '', href: 'OEBPS/c1.xhtml#s' }] },
      { label: 'Two', href: 'OEBPS/c2.xhtml' },
      { label: 'Plate', href: 'OEBPS/x.xml' },
      { label: 'Dup', href: 'OEBPS/dup.xhtml' },
      { label: 'None', href: 'OEBPS/none.xhtml' },
      { label: 'Site', href: 'https://example.org/c2.xhtml' },
    ];
    const files: Record<string, string> = { 'OEBPS/nav.xhtml': nav, 'OEBPS/x.xhtml': page('X') };
    for (const path of ['Text/c1.xhtml', 'Text/c2.xhtml', 'Text/a/dup.xhtml', 'Text/b/dup.xhtml']) files[`OEBPS/${path}`] = page(path);
    const { book } = packaged(
      [
        ['nav', 'nav.xhtml', 'application/xhtml+xml'],
        ['c1', 'Text/c1.xhtml', 'application/xhtml+xml'],
        ['c2', 'Text/c2.xhtml', 'application/xhtml+xml'],
        ['x', 'x.xml', 'application/x-plate+xml', 'xh'],
        ['xh', 'x.xhtml', 'application/xhtml+xml'],
        ['d1', 'Text/a/dup.xhtml', 'application/xhtml+xml'],
        ['d2', 'Text/b/dup.xhtml', 'application/xhtml+xml'],
      ],
      ['c1', 'c2', 'x', 'd1', 'd2'],
      files,
      { toc },
    );
    book.resources!.navPath = 'OEBPS/nav.xhtml';
    await readableSections(book);
    expect(toc.map((e) => [e.label, e.href])).toEqual([
      ['Chapter One', 'OEBPS/Text/c1.xhtml'],
      ['Two', 'OEBPS/Text/c2.xhtml'],
      ['Plate', 'OEBPS/x.xhtml'],
      // Two sections have the file name: the link stays as the book wrote it.
      ['Dup', 'OEBPS/dup.xhtml'],
      ['None', 'OEBPS/none.xhtml'],
      ['Site', 'https://example.org/c2.xhtml'],
    ]);
    expect(toc[0]!.subitems![0]).toEqual({ label: 'A scene', href: 'OEBPS/Text/c1.xhtml#s' });
    expect(brokenContentsLinkNotice('OEBPS/none.xhtml#a')).toBe("The book's contents link is broken: OEBPS/none.xhtml is not part of this book.");
  });
});
