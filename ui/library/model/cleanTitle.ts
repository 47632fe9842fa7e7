export interface CleanTitle {
  title: string;
  authorCandidate?: string;
}

const SITE_TAG = /[([]\s*(?:[\w-]+\.[a-z]{2,}(?:\s*[,;/|]\s*)?)+\s*[)\]]\s*$/i;
const TRAILING_SEPARATORS = /[\s\-–—_,;.]+$/;
const AUTHOR_GROUP = /\s*[([]([^()[\]]{2,60})[)\]]\s*$/;
const NOT_AN_AUTHOR = /\b(?:ed|eds|edition|vol|volume|part|rev|revised|trans|translated)\b/i;

const stripSeparators = (text: string) => text.replace(TRAILING_SEPARATORS, '');

/** Turns a file stem or a metadata title into a title and, when it ends in one, an author. */
export function cleanDocumentTitle(input: string): CleanTitle {
  let text = input.replace(/\s+/g, ' ').trim();
  if (!text) return { title: input };

  for (;;) {
    const next = stripSeparators(text.replace(SITE_TAG, ''));
    if (next === text || !next) break;
    text = next;
  }

  const open = Math.max(text.lastIndexOf('('), text.lastIndexOf('['));
  const close = Math.max(text.lastIndexOf(')'), text.lastIndexOf(']'));
  if (open > close) {
    const cut = stripSeparators(text.slice(0, open));
    if (cut.length >= 3) text = cut;
  }

  let authorCandidate: string | undefined;
  const group = AUTHOR_GROUP.exec(text);
  if (group) {
    const content = (group[1] ?? '').trim();
    const words = content.split(/\s+/).filter(Boolean);
    if (words.length <= 4 && !/\d/.test(content) && !NOT_AN_AUTHOR.test(content)) {
      const before = stripSeparators(text.slice(0, group.index));
      if (before.length >= 3) {
        text = before;
        authorCandidate = content;
      }
    }
  }

  if (!text) return { title: input };
  return authorCandidate === undefined ? { title: text } : { title: text, authorCandidate };
}
