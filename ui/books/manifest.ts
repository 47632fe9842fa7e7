// What the web view can show of a book's manifest, and the fallbacks a package names for the rest.
import { baseType } from './sectionCleaner';

export interface ManifestItem {
  id: string;
  href: string;
  mediaType?: string;
}

// Section documents the web view lays out.
const SECTION_TYPES = new Set(['application/xhtml+xml', 'text/html', 'image/svg+xml']);
// Images it decodes.
const IMAGE_TYPES = new Set(['image/gif', 'image/jpeg', 'image/png', 'image/svg+xml', 'image/webp', 'image/bmp']);

export const showsAsSection = (type: string | undefined): boolean => SECTION_TYPES.has(baseType(type ?? ''));
export const showsAsImage = (type: string | undefined): boolean => IMAGE_TYPES.has(baseType(type ?? ''));
export const isImage = (type: string | undefined): boolean => baseType(type ?? '').startsWith('image/');
/** Generic XML types, which some books give their XHTML pages. */
export const isGenericXml = (type: string | undefined): boolean => ['application/xml', 'text/xml'].includes(baseType(type ?? ''));

/** True for markup whose root is an XHTML page. */
export function isXhtmlPage(text: string | null): boolean {
  if (!text) return false;
  const root = new DOMParser().parseFromString(text, 'application/xml').documentElement;
  return root?.namespaceURI === 'http://www.w3.org/1999/xhtml' && root.localName === 'html';
}

const OPF_NS = 'http://www.idpf.org/2007/opf';

/** The `fallback` each manifest item names, by item id. */
export function fallbacksOf(opf: Document | null | undefined): Map<string, string> {
  const found = new Map<string, string>();
  for (const el of Array.from(opf?.getElementsByTagNameNS(OPF_NS, 'item') ?? [])) {
    const id = el.getAttribute('id');
    const fallback = el.getAttribute('fallback');
    if (id && fallback) found.set(id, fallback);
  }
  return found;
}

/**
 * The first item of `item`'s fallback chain, the item itself first, that `shows` accepts; null
 * when the chain ends, names an id the manifest lacks or comes back to an item it passed.
 */
export function shownFallback<T extends ManifestItem>(item: T, manifest: readonly T[], fallbacks: ReadonlyMap<string, string>, shows: (item: T) => boolean): T | null {
  const passed = new Set<string>();
  let at: T | undefined = item;
  while (at && !passed.has(at.id)) {
    if (shows(at)) return at;
    passed.add(at.id);
    const next = fallbacks.get(at.id);
    at = next === undefined ? undefined : manifest.find((entry) => entry.id === next);
  }
  return null;
}
