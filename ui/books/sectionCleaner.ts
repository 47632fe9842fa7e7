// Cleaning of book resources before the renderer shows them. Every (X)HTML, XML and SVG resource is
// parsed, stripped of everything that could run code, navigate by itself or load from the network,
// and given a content policy of its own; style sheets lose their remote addresses. A section is never
// handed on uncleaned: when parsing or writing fails outright the result is empty.

const MARKUP_TYPES = ['application/xhtml+xml', 'text/html', 'application/xml', 'text/xml', 'image/svg+xml'] as const;
type MarkupType = (typeof MARKUP_TYPES)[number];

const XHTML_NS = 'http://www.w3.org/1999/xhtml';

/**
 * The policy every section document carries: no script, no plugin, no frame, no connection, no form;
 * images, media, fonts and style sheets only from the book's own blob: and data: resources. Inline
 * style stays allowed because the reader styles each section through injected style elements.
 */
export const SECTION_POLICY = [
  "default-src 'none'",
  "script-src 'none'",
  "object-src 'none'",
  "frame-src 'none'",
  "child-src 'none'",
  "worker-src 'none'",
  "connect-src 'none'",
  "form-action 'none'",
  "base-uri 'none'",
  "manifest-src 'none'",
  'img-src blob: data:',
  'media-src blob: data:',
  'font-src blob: data:',
  "style-src blob: data: 'unsafe-inline'",
].join('; ');

/** The media type without parameters, trimmed and lower-cased. */
export const baseType = (type: string): string => (type.split(';')[0] ?? '').trim().toLowerCase();

export function cleanedTypeOf(type: string): MarkupType | 'text/css' | null {
  const base = baseType(type);
  if (base === 'text/css') return base;
  return (MARKUP_TYPES as readonly string[]).includes(base) ? (base as MarkupType) : null;
}

/** Elements the cleaner removes with everything inside them (fallback text included). */
export const REMOVED_ELEMENTS: ReadonlySet<string> = new Set(['script', 'iframe', 'frame', 'frameset', 'object', 'embed', 'applet', 'portal']);
const ANIMATIONS = new Set(['animate', 'set', 'animatemotion', 'animatetransform', 'animatecolor']);
const ADDRESS_ATTRIBUTES = new Set(['href', 'src', 'data', 'action', 'formaction', 'poster', 'xlink:href']);
// Attributes whose address the document loads by itself (not a link the reader follows).
const LOAD_ATTRIBUTES = new Set(['src', 'poster', 'data', 'srcset', 'background', 'lowsrc', 'dynsrc']);
// Elements whose `href` / `xlink:href` is loaded rather than followed.
const LOADING_HREF = new Set(['link', 'image', 'use', 'feimage', 'img', 'tref', 'textpath', 'pattern', 'filter', 'lineargradient', 'radialgradient', 'cursor', 'font-face-uri', 'color-profile', 'mpath']);
const HANDLER = /^on[a-z]+$/i;

// The URL parser drops leading C0 controls and blanks, and tabs and newlines anywhere.
const scheme = (value: string): string | null => {
  const squeezed = value.replace(/^[\u0000-\u0020]+/, '').replace(/[\t\n\r]/g, '');
  const match = /^([a-z][a-z0-9+.-]*):/i.exec(squeezed);
  if (match) return match[1]!.toLowerCase();
  return squeezed.startsWith('//') || squeezed.startsWith('\\\\') ? 'network' : null;
};

export const isScriptAddress = (value: string): boolean => scheme(value) === 'javascript';

/** True for an address that leaves the book: any scheme but blob: and data:, or a network path. */
export const isRemoteAddress = (value: string): boolean => {
  const s = scheme(value);
  return s !== null && s !== 'blob' && s !== 'data';
};

const REMOTE_URL = /url\(\s*(['"]?)([^'")]*)\1\s*\)/gi;
const IMPORT = /@import\s+(?:url\(\s*)?(['"]?)([^'")\s;]*)\1\s*\)?[^;]*;?/gi;

// Properties and values books write with the EPUB prefix, and what the web view knows them as; any
// other prefixed property is the standard one of the same name (hyphens, line-break, text-align-last,
// text-emphasis, word-break, writing-mode, ...).
const EPUB_PREFIXED: ReadonlyArray<readonly [RegExp, string]> = [
  [/(^|[{\s;])-epub-text-combine(?:-horizontal)?\s*:\s*horizontal\b/gi, '$1text-combine-upright: all'],
  [/(^|[{\s;])-epub-text-combine(?:-horizontal)?\s*:/gi, '$1text-combine-upright:'],
  [/(^|[:\s,])-epub-fullwidth\b/gi, '$1full-width'],
  [/(^|[{\s;])-epub-(?=[a-z])/gi, '$1'],
];

/** Style text with the EPUB prefixes written as the web view reads them. */
export const unprefixEpubStyles = (css: string): string => EPUB_PREFIXED.reduce((text, [from, to]) => text.replace(from, to), css);

/**
 * Style text with every remote `url()` emptied and every remote `@import` dropped, and the EPUB
 * prefixes made standard (in style sheets, style elements and style attributes alike).
 */
export function cleanStyleText(css: string): string {
  return unprefixEpubStyles(css)
    .replace(IMPORT, (whole: string, _q: string, address: string) => (isRemoteAddress(address) ? '' : whole))
    .replace(REMOTE_URL, (whole: string, _q: string, address: string) => (isRemoteAddress(address) ? 'url("")' : whole));
}

const name = (el: Element) => el.localName.toLowerCase();

function isRefresh(el: Element): boolean {
  return name(el) === 'meta' && (el.getAttribute('http-equiv') ?? '').trim().toLowerCase() === 'refresh';
}

function setsLink(el: Element): boolean {
  if (!ANIMATIONS.has(name(el))) return false;
  const target = (el.getAttribute('attributeName') ?? el.getAttribute('attributename') ?? '').trim().toLowerCase();
  // Animating an address can point a link at a script; `values`/`to` are not worth parsing.
  return target === 'href' || target === 'xlink:href' || target.endsWith(':href');
}

function cleanAttributes(el: Element): void {
  const tag = name(el);
  for (const attr of Array.from(el.attributes)) {
    const attrName = attr.name.toLowerCase();
    const local = attr.localName.toLowerCase();
    const isHref = local === 'href';
    const remove =
      HANDLER.test(local) ||
      ((ADDRESS_ATTRIBUTES.has(attrName) || isHref) && isScriptAddress(attr.value)) ||
      (LOAD_ATTRIBUTES.has(local) && (local === 'srcset' ? srcsetIsRemote(attr.value) : isRemoteAddress(attr.value))) ||
      (isHref && LOADING_HREF.has(tag) && isRemoteAddress(attr.value));
    if (remove) el.removeAttributeNode(attr);
    else if (local === 'style') attr.value = cleanStyleText(attr.value);
  }
}

const srcsetIsRemote = (value: string) => value.split(',').some((part) => isRemoteAddress(part.trim()));

function addPolicy(doc: Document): void {
  const root = doc.documentElement;
  if (!root || name(root) !== 'html') return;
  const ns = root.namespaceURI ?? XHTML_NS;
  let head = Array.from(root.children).find((child) => name(child) === 'head');
  if (!head) {
    head = doc.createElementNS(ns, 'head');
    root.insertBefore(head, root.firstChild);
  }
  // The paginator lays out a body: a page without one gets an empty one.
  if (!Array.from(root.children).some((child) => name(child) === 'body')) root.append(doc.createElementNS(ns, 'body'));
  const meta = doc.createElementNS(ns, 'meta');
  meta.setAttribute('http-equiv', 'Content-Security-Policy');
  meta.setAttribute('content', SECTION_POLICY);
  head.insertBefore(meta, head.firstChild);
}

/**
 * Every element of the document, those inside template contents included: a template with a shadow
 * root mode becomes live DOM in the frame, so what it holds is cleaned like the rest.
 */
function allElements(doc: Document): Element[] {
  const found: Element[] = [];
  const visit = (root: Document | DocumentFragment) => {
    for (const el of Array.from(root.querySelectorAll('*'))) {
      found.push(el);
      const content = name(el) === 'template' ? (el as HTMLTemplateElement).content : undefined;
      if (content) visit(content);
    }
  };
  visit(doc);
  return found;
}

/** Removes everything active from a parsed document, in place. */
export function cleanDocument(doc: Document): void {
  // Removing an element whose ancestor went already is harmless.
  for (const el of allElements(doc)) {
    const tag = name(el);
    if (REMOVED_ELEMENTS.has(tag) || isRefresh(el) || setsLink(el)) el.remove();
  }
  for (const el of allElements(doc)) {
    cleanAttributes(el);
    if (name(el) === 'style' && el.textContent) el.textContent = cleanStyleText(el.textContent);
  }
  // Processing instructions (xml-stylesheet) may name remote sheets.
  for (let node = doc.firstChild; node; node = node.nextSibling) {
    if (node.nodeType !== Node.PROCESSING_INSTRUCTION_NODE) continue;
    const pi = node as ProcessingInstruction;
    const address = /href\s*=\s*['"]([^'"]*)/i.exec(pi.data)?.[1];
    if (address !== undefined && isRemoteAddress(address)) pi.data = '';
  }
  addPolicy(doc);
}

/**
 * The cleaned text of a resource of `type`, or the text unchanged when the type is not cleaned.
 * A document with a syntax error is cleaned as far as it parsed (the parser's error element stays).
 */
export function cleanResource(text: string, type: string): string {
  const cleaned = cleanedTypeOf(type);
  if (cleaned === null) return text;
  if (cleaned === 'text/css') return cleanStyleText(text);
  try {
    const doc = new DOMParser().parseFromString(text, cleaned);
    cleanDocument(doc);
    return new XMLSerializer().serializeToString(doc);
  } catch (error) {
    console.warn('epub section could not be cleaned', error);
    return '';
  }
}

/**
 * A loaded resource as the renderer hands it to the cleaning hook: text, or a Blob for the types it
 * does not read as text itself (`application/xml`, a type with parameters, ...). Both are cleaned
 * when the type is one the cleaner handles; anything else passes unchanged.
 */
export async function cleanLoadedResource(data: unknown, type: string): Promise<unknown> {
  if (cleanedTypeOf(type) === null) return data;
  const loaded: unknown = await data;
  if (typeof loaded === 'string') return cleanResource(loaded, type);
  if (loaded instanceof Blob) return cleanResource(await loaded.text(), type);
  return loaded;
}
