// How a book asks to be laid out: fixed pages or reflowable text, its page progression and its flow.
import type { Flow } from '../../model/preferences';

export interface BookLayout {
  /** Every page was made at a fixed size (`rendition:layout` "pre-paginated" in the package). */
  fixed: boolean;
  /** Pages turn right to left: next is to the left. */
  rtl: boolean;
  /** The flow the book asks for, when it asks. */
  flow: Flow | null;
}

interface PackageLayout {
  rendition?: { layout?: string; flow?: string };
  dir?: string | null;
  metadata?: { language?: string | string[] };
}

// Scripts written right to left, and languages written in one of them unless a script says otherwise.
const RTL_SCRIPTS = new Set(['arab', 'hebr', 'syrc', 'thaa', 'nkoo', 'adlm', 'rohg', 'mand', 'samr']);
const RTL_LANGUAGES = new Set(['ar', 'he', 'iw', 'fa', 'ur', 'yi', 'ps', 'sd', 'ug', 'dv', 'ckb', 'syr', 'arc', 'ji']);

/** True when the language tag names a language or script written right to left. */
export function isRtlLanguage(tag: string | undefined): boolean {
  if (!tag) return false;
  const [language = '', ...rest] = tag.trim().toLowerCase().split(/[-_]/);
  const script = rest.find((part) => part.length === 4);
  return script ? RTL_SCRIPTS.has(script) : RTL_LANGUAGES.has(language);
}

/**
 * The book's layout from its package: the spine's page progression when it gives one ("ltr" or
 * "rtl"), else the direction of the book's first language.
 */
export function bookLayout(book: PackageLayout): BookLayout {
  const flow = book.rendition?.flow;
  const language = book.metadata?.language;
  const first = Array.isArray(language) ? language[0] : language;
  const rtl = book.dir === 'rtl' || book.dir === 'ltr' ? book.dir === 'rtl' : isRtlLanguage(first);
  return {
    fixed: book.rendition?.layout === 'pre-paginated',
    rtl,
    flow: flow === 'scrolled-doc' || flow === 'scrolled-continuous' ? 'scrolled' : flow === 'paginated' ? 'paginated' : null,
  };
}

/** The flow the reader chose for one book, kept apart from the preferences of every book. */
export const bookFlowKey = (documentId: string) => `kestrovan:reader-flow:${documentId}`;

export function readBookFlow(storage: Pick<Storage, 'getItem'> | null, documentId: string): Flow | null {
  try {
    const value = storage?.getItem(bookFlowKey(documentId));
    return value === 'paginated' || value === 'scrolled' ? value : null;
  } catch {
    return null;
  }
}

export function writeBookFlow(storage: Pick<Storage, 'setItem'> | null, documentId: string, flow: Flow): void {
  try {
    storage?.setItem(bookFlowKey(documentId), flow);
  } catch {
    // storage errors are ignored
  }
}

/**
 * The flow a book is shown in: fixed pages are turned as pages; else the flow the reader chose for
 * this book, the one the book asks for, or the reader's preference for every book.
 */
export function shownFlow(layout: BookLayout | null, preferred: Flow, chosen: Flow | null): Flow {
  if (layout?.fixed) return 'paginated';
  return chosen ?? layout?.flow ?? preferred;
}
