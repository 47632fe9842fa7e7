// The text of a section as read aloud and indexed: the body's text with every run of white space made
// one blank, trimmed. Text inside script, style, noscript and template elements is left out: it is
// never shown as the book's words (code, style sheets, fallbacks), so it must not be read aloud or
// found by a search either. The same walk maps each character back to its text node, so a sentence found at
// an offset of that text becomes a DOM range.
import type { PageText } from '../shell/bridge/types';

export const collapseWhitespace = (text: string): string => text.replace(/\s+/g, ' ').trim();

const SKIPPED = new Set(['script', 'style', 'noscript', 'template']);

export interface TextMap {
  /** The collapsed text, without a trailing blank. */
  text: string;
  nodes: Text[];
  offsets: number[];
}

function textNodes(root: Node): Text[] {
  const doc = root.ownerDocument ?? (root as Document);
  const walker = doc.createTreeWalker(root, NodeFilter.SHOW_TEXT, {
    acceptNode: (node) => {
      for (let el = node.parentElement; el && el !== root; el = el.parentElement) {
        if (SKIPPED.has(el.localName.toLowerCase())) return NodeFilter.FILTER_REJECT;
      }
      return NodeFilter.FILTER_ACCEPT;
    },
  });
  const nodes: Text[] = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) nodes.push(node as Text);
  return nodes;
}

/** The collapsed text of `root` with, for each of its characters, the text node and offset it came from. */
export function buildTextMap(root: Node): TextMap {
  let text = '';
  const nodes: Text[] = [];
  const offsets: number[] = [];
  let blank = true; // white space at the very start is dropped
  for (const node of textNodes(root)) {
    const data = node.data;
    for (let i = 0; i < data.length; i++) {
      const isSpace = /\s/.test(data[i]!);
      if (isSpace && blank) continue;
      text += isSpace ? ' ' : data[i];
      nodes.push(node);
      offsets.push(i);
      blank = isSpace;
    }
  }
  if (text.endsWith(' ')) {
    text = text.slice(0, -1);
    nodes.pop();
    offsets.pop();
  }
  return { text, nodes, offsets };
}

/** The collapsed body text of a section document; empty without a body. */
export const bodyText = (doc: Document): string => (doc.body ? buildTextMap(doc.body).text : '');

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
  const heading = headingEl ? collapseWhitespace(headingEl.textContent ?? '') : '';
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
