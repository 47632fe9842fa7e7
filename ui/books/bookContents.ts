// The book's contents as publishers write them: entries that are only a picture, and links that miss
// the folder their files sit in.
import type { TocItem } from 'foliate-js/view.js';

const XHTML_NS = 'http://www.w3.org/1999/xhtml';
const OPS_NS = 'http://www.idpf.org/2007/ops';

const squeeze = (text: string | null | undefined) => (text ?? '').replace(/\s+/g, ' ').trim();
const childOf = (el: Element | null | undefined, name: string) => Array.from(el?.children ?? []).find((child) => child.namespaceURI === XHTML_NS && child.localName === name) ?? null;
const childrenOf = (el: Element | null | undefined, name: string) => Array.from(el?.children ?? []).filter((child) => child.namespaceURI === XHTML_NS && child.localName === name);

/** What a picture in a contents entry says: the alt texts of its images, else their titles. */
function pictureLabel(link: Element): string {
  const images = Array.from(link.querySelectorAll('img, image, svg'));
  const alt = squeeze(images.map((img) => img.getAttribute('alt') ?? '').join(' '));
  if (alt) return alt;
  return squeeze(images.map((img) => img.getAttribute('title') ?? img.querySelector('title')?.textContent ?? '').join(' '));
}

/**
 * Labels the entries of `toc` that have none (a link holding only an image) by their images' alt
 * text or title, read from the contents page `nav`; its list is walked as the renderer walked it
 * to make `toc`, entry for entry.
 */
export function labelPictureEntries(toc: readonly TocItem[] | null | undefined, nav: Document): void {
  const tocNav = Array.from(nav.getElementsByTagNameNS(XHTML_NS, 'nav')).find((el) => (el.getAttributeNS(OPS_NS, 'type') ?? '').split(/\s+/).includes('toc'));
  const walk = (items: readonly TocItem[] | null | undefined, list: Element | null) => {
    const rows = childrenOf(list, 'li');
    for (const [i, item] of (items ?? []).entries()) {
      const row = rows[i];
      if (!row) return;
      const link = childOf(row, 'a') ?? childOf(row, 'span');
      if (link && !squeeze(item.label)) item.label = pictureLabel(link);
      walk(item.subitems, childOf(row, 'ol'));
    }
  };
  if (tocNav) walk(toc, childOf(tocNav, 'ol'));
}

const fileName = (path: string) => path.slice(path.lastIndexOf('/') + 1);

/**
 * Points each entry of `toc` whose file is none of the book's `sections` at a section: the one it was
 * replaced by (`replaced`, from file to file), else the only section of the same file name. An entry
 * that matches none, or several, keeps its link.
 */
export function repairContentsLinks(toc: readonly TocItem[] | null | undefined, sections: readonly string[], replaced: ReadonlyMap<string, string> = new Map()): void {
  const known = new Set(sections);
  const byName = new Map<string, string[]>();
  for (const path of known) byName.set(fileName(path), [...(byName.get(fileName(path)) ?? []), path]);
  const visit = (items: readonly TocItem[] | null | undefined) => {
    for (const item of items ?? []) {
      visit(item.subitems);
      // Links out of the book are not the book's files.
      if (!item.href || /^[a-z][a-z0-9+.-]*:/i.test(item.href)) continue;
      const cut = item.href.indexOf('#');
      const file = cut < 0 ? item.href : item.href.slice(0, cut);
      if (known.has(file)) continue;
      const same = byName.get(fileName(file)) ?? [];
      const target = replaced.get(file) ?? (same.length === 1 ? same[0] : undefined);
      if (target !== undefined) item.href = target + (cut < 0 ? '' : item.href.slice(cut));
    }
  };
  visit(toc);
}

/** The notice of a contents entry whose link leads nowhere in the book. */
export const brokenContentsLinkNotice = (href: string) => `The book's contents link is broken: ${href.split('#')[0]} is not part of this book.`;
