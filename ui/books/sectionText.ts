// The text of a section as read aloud and indexed: the body's text with a blank between block
// elements, every run of white space made one blank, trimmed. The same walk maps each character back
// to its text node, so a sentence found at an offset of that text becomes a DOM range. What the
// cleaner removes (with its fallback text) is skipped, so the text of a section's own document and
// of the cleaned one on screen agree character for character. A document on screen is walked with
// its computed style, so what the book's style sheets hide is skipped too; a document parsed
// without a view has only its markup to go by, and its text can differ from the shown one there.
import type { PageText } from '../shell/bridge/types';
import { REMOVED_ELEMENTS } from './sectionCleaner';

export const collapseWhitespace = (text: string): string => text.replace(/\s+/g, ' ').trim();

const SKIPPED = new Set(['style', 'noscript', 'template', ...REMOVED_ELEMENTS]);

// Elements whose edges part words: "<h1>Chapter 1</h1><p>Morning" reads "Chapter 1 Morning".
const BLOCKS = new Set([
  'address', 'article', 'aside', 'blockquote', 'body', 'br', 'caption', 'dd', 'details', 'dialog', 'div', 'dl', 'dt',
  'fieldset', 'figcaption', 'figure', 'footer', 'form', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'header', 'hgroup', 'hr',
  'legend', 'li', 'main', 'nav', 'ol', 'p', 'pre', 'section', 'summary', 'table', 'tbody', 'td', 'tfoot', 'th', 'thead',
  'tr', 'ul',
]);

// Hidden by the book's own markup, so never shown or read: the attribute, or an inline style.
const HIDING_STYLE = /(^|;)\s*(display\s*:\s*none|visibility\s*:\s*hidden)\s*(!important\s*)?(;|$)/i;
const hiddenByMarkup = (el: Element) => el.hasAttribute('hidden') || HIDING_STYLE.test(el.getAttribute('style') ?? '');

interface Hiding {
  /** The element and all inside it are left out. */
  element(el: Element): boolean;
  /** The text node takes no part although its element is walked (`visibility` is inherited and can be undone inside). */
  text(node: Text): boolean;
}

const BY_MARKUP: Hiding = { element: hiddenByMarkup, text: () => false };

/** What hides an element of `root`'s document: its computed style where it has a view, else its markup. */
function hidingOf(root: Node): Hiding {
  const view = (root.nodeType === Node.DOCUMENT_NODE ? (root as Document) : root.ownerDocument)?.defaultView;
  if (!view) return BY_MARKUP;
  return {
    element: (el) => view.getComputedStyle(el).display === 'none',
    text: (node) => {
      const parent = node.parentElement;
      return parent !== null && view.getComputedStyle(parent).visibility !== 'visible';
    },
  };
}

export interface TextMap {
  /** The collapsed text, without a trailing blank. */
  text: string;
  nodes: Text[];
  offsets: number[];
}

/** The text nodes of `root` in order, each flagged when a block edge lies between it and the one before. */
function textNodes(root: Node): Array<{ node: Text; afterBlock: boolean }> {
  const found: Array<{ node: Text; afterBlock: boolean }> = [];
  const hidden = hidingOf(root);
  let edge = false;
  const visit = (parent: Node) => {
    for (let child = parent.firstChild; child; child = child.nextSibling) {
      if (child.nodeType === Node.TEXT_NODE || child.nodeType === Node.CDATA_SECTION_NODE) {
        if (hidden.text(child as Text)) continue;
        found.push({ node: child as Text, afterBlock: edge });
        edge = false;
      } else if (child.nodeType === Node.ELEMENT_NODE) {
        const tag = (child as Element).localName.toLowerCase();
        if (SKIPPED.has(tag) || hidden.element(child as Element)) continue;
        const block = BLOCKS.has(tag);
        if (block) edge = true;
        visit(child);
        if (block) edge = true;
      }
    }
  };
  visit(root);
  return found;
}

/**
 * The collapsed text of `root` with, for each of its characters, the text node and offset it came from.
 * Blocks are parted by `blockEdge`: a blank, or a line feed where the edge must end a sentence (read
 * aloud), which leaves every offset where it is.
 */
export function buildTextMap(root: Node, blockEdge: ' ' | '\n' = ' '): TextMap {
  let text = '';
  const nodes: Text[] = [];
  const offsets: number[] = [];
  let blank = true; // white space at the very start is dropped
  for (const { node, afterBlock } of textNodes(root)) {
    const data = node.data;
    // The blank between two blocks stands for the place where the first one ends.
    const previous = nodes.at(-1);
    if (afterBlock && !blank && previous) {
      text += blockEdge;
      nodes.push(previous);
      offsets.push(offsets.at(-1)!);
      blank = true;
    } else if (afterBlock && text.endsWith(' ')) text = text.slice(0, -1) + blockEdge;
    for (let i = 0; i < data.length; i++) {
      const isSpace = /\s/.test(data[i]!);
      if (isSpace && blank) continue;
      text += isSpace ? ' ' : data[i];
      nodes.push(node);
      offsets.push(i);
      blank = isSpace;
    }
  }
  if (text.endsWith(' ') || text.endsWith('\n')) {
    text = text.slice(0, -1);
    nodes.pop();
    offsets.pop();
  }
  return { text, nodes, offsets };
}

/** The collapsed body text of a section document; empty without a body. */
export const bodyText = (doc: Document, blockEdge: ' ' | '\n' = ' '): string => (doc.body ? buildTextMap(doc.body, blockEdge).text : '');

/**
 * Where `sentence` lies in the map: at `offset` when the text there matches (a repeated sentence is
 * found at its own place), else its first occurrence; null when it does not occur or is blank.
 */
export function locateText(map: TextMap, sentence: string, offset?: number | null): { start: number; end: number } | null {
  const needle = collapseWhitespace(sentence);
  if (needle === '') return null;
  if (offset != null && offset >= 0 && map.text.startsWith(needle, offset)) return { start: offset, end: offset + needle.length };
  const start = map.text.indexOf(needle);
  return start < 0 ? null : { start, end: start + needle.length };
}

/** The offset in the map of the first character inside `shown` (a range of the same document); null when none is. */
export function offsetInRange(map: TextMap, shown: Range): number | null {
  for (let i = 0; i < map.text.length; i++) {
    if (map.text[i] === ' ') continue;
    try {
      if (shown.comparePoint(map.nodes[i]!, map.offsets[i]!) >= 0) return i;
    } catch {
      return null;
    }
  }
  return null;
}

/** The DOM range of a located span of the map. */
export function spanRange(map: TextMap, span: { start: number; end: number }): Range | null {
  const first = map.nodes[span.start];
  const last = map.nodes[span.end - 1];
  if (!first || !last) return null;
  const range = first.ownerDocument.createRange();
  range.setStart(first, map.offsets[span.start]!);
  range.setEnd(last, map.offsets[span.end - 1]! + 1);
  return range;
}

/** The range of `sentence` in `root`, by offset first (see `locateText`). */
export function sentenceRange(root: Node, sentence: string, offset?: number | null): Range | null {
  const map = buildTextMap(root);
  const span = locateText(map, sentence, offset);
  return span ? spanRange(map, span) : null;
}

/** One section's entry of the page index: null when it has no text. */
export function sectionPage(doc: Document, index: number): PageText | null {
  const text = bodyText(doc);
  if (text === '') return null;
  const headingEl = doc.querySelector('h1, h2, h3');
  const heading = headingEl ? buildTextMap(headingEl).text : '';
  const page: PageText = { page: index + 1, text, chapterStart: heading !== '' };
  if (heading !== '') page.heading = heading;
  return page;
}

/** The page index of a book: sections whose document cannot be built, or that have no text, are passed over. */
export async function extractSectionPages(sections: ReadonlyArray<{ createDocument?: () => Promise<Document> } | null>): Promise<PageText[]> {
  const pages: PageText[] = [];
  for (const [index, section] of sections.entries()) {
    if (!section?.createDocument) continue;
    try {
      const page = sectionPage(await section.createDocument(), index);
      if (page) pages.push(page);
    } catch (error) {
      console.warn(`epub section ${index} could not be read`, error);
    }
  }
  return pages;
}
