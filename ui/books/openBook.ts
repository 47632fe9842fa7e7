// Checks that a book file can be opened, with a message the reader pane shows when it cannot.
import type { FoliateSection, TocItem } from 'foliate-js/view.js';
import { baseType } from './sectionCleaner';
import { fallbacksOf, isGenericXml, isImage, isXhtmlPage, shownFallback, showsAsImage, showsAsSection, type ManifestItem } from './manifest';
import { labelPictureEntries, repairContentsLinks } from './bookContents';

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

/** The parts of a freshly made book that decide which sections it shows. */
export interface SpineBook {
  sections: FoliateSection[];
  resources?: { manifest: ManifestItem[]; spine: Array<{ idref: string }>; opf?: Document; navPath?: string };
  toc?: TocItem[] | null;
  transformTarget?: EventTarget;
  getSize?: (path: string) => number;
  loadText?: (path: string) => Promise<string | null> | string | null;
  loadBlob?: (path: string) => Promise<Blob> | Blob;
  resolveHref?: (href: string) => { index: number } | null;
  resolveCFI?: (cfi: string) => { index: number };
}

export interface SectionWatch {
  /** A section declared XHTML turned out not to be well-formed XML (shown as the web view parses it). */
  onMalformed?: (path: string) => void;
}

// Types a section document can be parsed as; a type with parameters is parsed without them.
const PARSED_TYPES = new Set(['application/xhtml+xml', 'text/html', 'application/xml', 'text/xml', 'image/svg+xml']);
const XHTML = 'application/xhtml+xml';
const SVG = 'image/svg+xml';
const XHTML_NS = 'http://www.w3.org/1999/xhtml';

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

const hasParseError = (doc: Document) => doc.getElementsByTagName('parsererror').length > 0;

/**
 * An SVG page as an XHTML page that holds the drawing, so it is laid out and paged as any section (the
 * paginator lays out a body). Style sheets the drawing names in processing instructions become links.
 */
export function svgPage(text: string): string {
  const svg = new DOMParser().parseFromString(text, SVG);
  const page = document.implementation.createDocument(XHTML_NS, 'html', null);
  const head = page.createElementNS(XHTML_NS, 'head');
  const body = page.createElementNS(XHTML_NS, 'body');
  body.setAttribute('style', 'margin: 0');
  for (let node = svg.firstChild; node; node = node.nextSibling) {
    if (node.nodeType !== Node.PROCESSING_INSTRUCTION_NODE || (node as ProcessingInstruction).target !== 'xml-stylesheet') continue;
    const href = /href\s*=\s*['"]([^'"]*)/i.exec((node as ProcessingInstruction).data)?.[1];
    if (href === undefined) continue;
    const link = page.createElementNS(XHTML_NS, 'link');
    link.setAttribute('rel', 'stylesheet');
    link.setAttribute('href', href);
    head.append(link);
  }
  if (svg.documentElement && !hasParseError(svg)) body.append(page.importNode(svg.documentElement, true));
  page.documentElement.append(head, body);
  return new XMLSerializer().serializeToString(page);
}

/** A section's document as the reader reads its text: an SVG page wrapped, broken XHTML read as HTML. */
function parseSection(text: string, type: string): Document {
  if (type === SVG) return new DOMParser().parseFromString(svgPage(text), XHTML);
  const doc = new DOMParser().parseFromString(text, type as DOMParserSupportedType);
  return type === XHTML && hasParseError(doc) ? new DOMParser().parseFromString(text, 'text/html') : doc;
}

/** The spine step of a location ("/6/4" of "epubcfi(/6/4[c1]!/4/2:0)"), without id assertions. */
export function spineStep(cfi: string): string {
  const inner = /^epubcfi\((.*)\)$/.exec(cfi)?.[1] ?? cfi;
  return (inner.split('!')[0] ?? '').split(',')[0]!.replace(/\[(?:\^.|[^\]])*\]/g, '');
}

/**
 * Makes the book's sections its readable files, in spine order, and returns the parts that are missing.
 * Each spine reference is its own section, a file named twice included; only items that point into a
 * file an earlier item already shows (one item per heading, `ch.xhtml#h2`) are that one section (the file
 * is read once, where it first comes; its headings stay reachable from the contents). A spine item of
 * a type the web view cannot show is replaced by the first item of its fallback chain it can show. A
 * spine item whose file is not in the archive, whose id the manifest lacks or that has nothing to show
 * is left out and named in the result. The renderer's spine is cut down the same way, so locations and
 * contents links still name the right section. Images the web view cannot decode are loaded from their
 * first fallback it can, SVG pages are laid out as pages, and contents entries are labelled and linked
 * to the sections they mean. Refuses a book with nothing readable.
 */
export async function readableSections(book: SpineBook, watch: SectionWatch = {}): Promise<{ missing: string[] }> {
  const resources = book.resources;
  if (!resources) {
    if (book.sections.length === 0) throw new EpubOpenError('This book has no sections to show.');
    return { missing: [] };
  }
  const { manifest, spine } = resources;
  const fallbacks = fallbacksOf(resources.opf);
  const inFile = new Set(manifest.filter((item) => item.href.includes('#')).map((item) => item.id));
  for (const item of manifest) item.href = fileOf(item.href);
  // An XHTML page given a generic XML type is shown as it is; other XML needs a fallback.
  const xmlPages = new Set<ManifestItem>();
  for (const item of manifest) {
    if (isGenericXml(item.mediaType) && book.loadText && isXhtmlPage(await Promise.resolve(book.loadText(item.href)).catch(() => null))) xmlPages.add(item);
  }
  const showsPage = (item: ManifestItem) => showsAsSection(item.mediaType) || xmlPages.has(item);
  const imageStandIns = new Map<string, ManifestItem>();
  for (const item of manifest) {
    if (!isImage(item.mediaType) || showsAsImage(item.mediaType)) continue;
    const standIn = shownFallback(item, manifest, fallbacks, (entry) => showsAsImage(entry.mediaType));
    if (standIn) imageStandIns.set(item.href, standIn);
  }
  const missing: string[] = [];
  const shown = new Set<string>();
  const replaced = new Map<string, string>();
  const kept: Array<{ ref: { idref: string }; section: FoliateSection; item: ManifestItem }> = [];
  const checked = new Map<ManifestItem, boolean>();
  // The renderer made one section per spine item the manifest names, in spine order.
  let next = 0;
  for (const ref of spine) {
    const item = manifest.find((entry) => entry.id === ref.idref);
    const section = item ? book.sections[next++] : undefined;
    if (!item || !section) {
      missing.push(ref.idref);
      continue;
    }
    if (!checked.has(item)) {
      // The renderer loads the item it made the section of: that item now names what is shown.
      const standIn = shownFallback(item, manifest, fallbacks, showsPage);
      if (standIn && standIn !== item) {
        replaced.set(item.href, standIn.href);
        item.href = standIn.href;
        item.mediaType = standIn.mediaType;
      }
      checked.set(item, standIn !== null);
    }
    if (!checked.get(item)) {
      missing.push(item.href);
      continue;
    }
    if (shown.has(item.href) && inFile.has(item.id) && !kept.some((k) => k.item === item)) continue;
    shown.add(item.href);
    const size = book.getSize?.(item.href) ?? section.size;
    if (!(await isPresent(book, item.href, size))) {
      if (!missing.includes(item.href)) missing.push(item.href);
      continue;
    }
    section.id = item.href;
    section.size = size;
    const type = baseType(item.mediaType ?? '');
    const loadText = book.loadText;
    if (loadText && PARSED_TYPES.has(type)) section.createDocument = async () => parseSection((await loadText(item.href)) ?? '', type);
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
  followSections(book, kept, replaced);
  watchLoads(book, kept, imageStandIns, watch);
  await mendContents(book, replaced);
  return { missing };
}

/**
 * Locations name their spine reference, so a file the spine names twice is found where the location
 * says; addresses of replaced items find the item shown in their place.
 */
function followSections(book: SpineBook, kept: ReadonlyArray<{ section: FoliateSection }>, replaced: ReadonlyMap<string, string>): void {
  const resolveCFI = book.resolveCFI?.bind(book);
  if (resolveCFI) {
    const steps = kept.map(({ section }) => (section.cfi ? spineStep(section.cfi) : null));
    book.resolveCFI = (cfi) => {
      const resolved = resolveCFI(cfi);
      const at = steps.indexOf(spineStep(cfi));
      return at < 0 ? resolved : { ...resolved, index: at };
    };
  }
  const resolveHref = book.resolveHref?.bind(book);
  if (resolveHref && replaced.size > 0) {
    book.resolveHref = (href) => {
      const cut = href.indexOf('#');
      const standIn = replaced.get(cut < 0 ? href : href.slice(0, cut));
      return resolveHref(standIn === undefined ? href : standIn + (cut < 0 ? '' : href.slice(cut)));
    };
  }
}

/** Changes what the renderer loads: stand-in images, SVG pages as pages; notes broken XHTML. */
function watchLoads(book: SpineBook, kept: ReadonlyArray<{ item: ManifestItem }>, imageStandIns: ReadonlyMap<string, ManifestItem>, watch: SectionWatch): void {
  const target = book.transformTarget;
  if (!target) return;
  const svgPages = new Set(kept.filter(({ item }) => baseType(item.mediaType ?? '') === SVG).map(({ item }) => item.href));
  const xhtmlSections = new Set(kept.filter(({ item }) => baseType(item.mediaType ?? '') === XHTML).map(({ item }) => item.href));
  const noted = new Set<string>();
  target.addEventListener('data', (e) => {
    const detail = (e as CustomEvent<{ data: unknown; type: string; name: string }>).detail;
    const { name } = detail;
    const standIn = imageStandIns.get(name);
    if (standIn && book.loadBlob) {
      detail.data = Promise.resolve(book.loadBlob(standIn.href));
      detail.type = standIn.mediaType ?? '';
    } else if (svgPages.has(name)) {
      detail.data = Promise.resolve(detail.data).then((data) => (typeof data === 'string' ? svgPage(data) : data));
      detail.type = XHTML;
    } else if (xhtmlSections.has(name) && baseType(detail.type) === 'text/html' && !noted.has(name) && book.loadText) {
      // The renderer reads a section that is not XHTML as HTML; only one that is not XML at all is broken.
      noted.add(name);
      void Promise.resolve(book.loadText(name)).then((text) => {
        if (text !== null && hasParseError(new DOMParser().parseFromString(text, 'application/xml'))) watch.onMalformed?.(name);
      });
    }
  });
}

/** Labels picture entries of the contents and points links that miss their folder at their section. */
async function mendContents(book: SpineBook, replaced: ReadonlyMap<string, string>): Promise<void> {
  const navPath = book.resources?.navPath;
  if (book.toc && navPath && book.loadText) {
    try {
      const text = await book.loadText(navPath);
      if (text) labelPictureEntries(book.toc, new DOMParser().parseFromString(text, XHTML));
    } catch (error) {
      console.warn('epub contents labels could not be read', error);
    }
  }
  repairContentsLinks(book.toc, book.sections.map((section) => section.id), replaced);
}

/** The notice of a book that opened without some of its parts. */
export function missingPartsNotice(missing: readonly string[]): string {
  return missing.length === 1
    ? `A part of this book is missing: ${missing[0]}. The rest of the book opens without it.`
    : `Parts of this book are missing: ${missing.join(', ')}. The rest of the book opens without them.`;
}

/** The notice of a section that is not well-formed XHTML. */
export const malformedSectionNotice = (path: string) => `A part of this book is not well-formed: ${path}. It is shown as far as it could be read.`;
