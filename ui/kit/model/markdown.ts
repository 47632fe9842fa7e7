export type MarkdownBlock =
  | { type: 'heading'; level: 1 | 2 | 3; text: string }
  | { type: 'paragraph'; text: string }
  | { type: 'quote'; text: string }
  | { type: 'code'; text: string }
  | { type: 'rule' }
  | { type: 'list'; ordered: boolean; items: string[]; start?: number };

const FENCE = /^\s*```/;
const BLANK = /^\s*$/;
const RULE = /^\s*(?:---|\*\*\*|___)\s*$/;
const HEADING = /^(#{1,3})\s+(.*)$/;
const QUOTE = /^\s*> ?(.*)$/;
const BULLET = /^\s*[-*+]\s+(.*)$/;
const NUMBERED = /^\s*(\d+)[.)]\s+(.*)$/;

type ListItem = { ordered: false; text: string } | { ordered: true; text: string; number: number };

function listItem(line: string): ListItem | null {
  const bullet = BULLET.exec(line);
  if (bullet) return { ordered: false, text: bullet[1]!.trim() };
  const numbered = NUMBERED.exec(line);
  if (numbered) return { ordered: true, text: numbered[2]!.trim(), number: Number(numbered[1]) };
  return null;
}

function isContinuation(line: string): boolean {
  return !(
    BLANK.test(line) ||
    HEADING.test(line) ||
    QUOTE.test(line) ||
    RULE.test(line) ||
    FENCE.test(line) ||
    listItem(line) !== null
  );
}

/** Parses the note subset of Markdown into blocks, in document order. No HTML is recognised. */
export function parseMarkdownBlocks(source: string): MarkdownBlock[] {
  const lines = source.replace(/\r\n?/g, '\n').split('\n');
  const blocks: MarkdownBlock[] = [];
  let paragraph: string[] = [];
  let quote: string[] = [];

  const flushParagraph = () => {
    const text = paragraph.join(' ').trim();
    if (paragraph.length > 0 && text !== '') blocks.push({ type: 'paragraph', text });
    paragraph = [];
  };
  const flushQuote = () => {
    // Quote lines that are all empty still make a quote, unlike blank paragraph lines.
    if (quote.length > 0) blocks.push({ type: 'quote', text: quote.join(' ').trim() });
    quote = [];
  };
  const flushBoth = () => {
    flushParagraph();
    flushQuote();
  };

  let i = 0;
  while (i < lines.length) {
    const line = lines[i]!;
    if (FENCE.test(line)) {
      flushBoth();
      const code: string[] = [];
      i += 1;
      while (i < lines.length && !FENCE.test(lines[i]!)) code.push(lines[i++]!);
      blocks.push({ type: 'code', text: code.join('\n') });
      i += 1; // the closing fence, or past the end
      continue;
    }
    if (BLANK.test(line)) {
      flushBoth();
      i += 1;
      continue;
    }
    if (RULE.test(line)) {
      flushBoth();
      blocks.push({ type: 'rule' });
      i += 1;
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading) {
      flushBoth();
      blocks.push({ type: 'heading', level: heading[1]!.length as 1 | 2 | 3, text: heading[2]!.trim() });
      i += 1;
      continue;
    }
    const quoted = QUOTE.exec(line);
    if (quoted) {
      flushParagraph();
      quote.push(quoted[1]!);
      i += 1;
      continue;
    }
    const first = listItem(line);
    if (first) {
      flushBoth();
      const items = [first.text];
      i += 1;
      while (i < lines.length) {
        const next = lines[i]!;
        const item = listItem(next);
        if (item && item.ordered === first.ordered) items.push(item.text);
        else if (!item && isContinuation(next)) items[items.length - 1] += ' ' + next.trim();
        else break;
        i += 1;
      }
      blocks.push(
        first.ordered
          ? { type: 'list', ordered: true, items, start: first.number }
          : { type: 'list', ordered: false, items },
      );
      continue;
    }
    flushQuote();
    paragraph.push(line.trim());
    i += 1;
  }
  flushBoth();
  return blocks;
}

export type InlinePiece =
  | { type: 'text'; text: string }
  | { type: 'code' | 'strong' | 'strike' | 'em'; text: string }
  | { type: 'link'; label: string; target: string };

// Earlier entries win when two forms match at the same position.
const INLINE_FORMS: { pattern: RegExp; make: (m: RegExpExecArray) => InlinePiece }[] = [
  { pattern: /`([^`]+)`/g, make: (m) => ({ type: 'code', text: m[1]! }) },
  { pattern: /\*\*([^*]+)\*\*/g, make: (m) => ({ type: 'strong', text: m[1]! }) },
  { pattern: /__([^_]+)__/g, make: (m) => ({ type: 'strong', text: m[1]! }) },
  { pattern: /~~([^~]+)~~/g, make: (m) => ({ type: 'strike', text: m[1]! }) },
  { pattern: /\*([^*\n]+)\*/g, make: (m) => ({ type: 'em', text: m[1]! }) },
  { pattern: /_([^_\n]+)_/g, make: (m) => ({ type: 'em', text: m[1]! }) },
  { pattern: /\[([^\]\n]*)\]\(([^)\s]*)\)/g, make: (m) => ({ type: 'link', label: m[1]!, target: m[2]! }) },
];

/** Splits a block's text into plain runs and inline marks, scanning left to right. */
export function parseInline(text: string): InlinePiece[] {
  const pieces: InlinePiece[] = [];
  let pos = 0;
  while (pos < text.length) {
    let best: { match: RegExpExecArray; make: (m: RegExpExecArray) => InlinePiece } | null = null;
    for (const form of INLINE_FORMS) {
      form.pattern.lastIndex = pos;
      const match = form.pattern.exec(text);
      if (match && (!best || match.index < best.match.index)) best = { match, make: form.make };
    }
    if (!best) break;
    if (best.match.index > pos) pieces.push({ type: 'text', text: text.slice(pos, best.match.index) });
    pieces.push(best.make(best.match));
    pos = best.match.index + best.match[0].length;
  }
  if (pos < text.length) pieces.push({ type: 'text', text: text.slice(pos) });
  return pieces;
}

function innerText(piece: InlinePiece): string {
  if (piece.type === 'link') return piece.label !== '' ? piece.label : piece.target;
  return piece.text;
}

/** The text without inline marks: each mark's inner text, a link's label (or its target). */
export function stripInlineMarkdown(text: string): string {
  return parseInline(text).map(innerText).join('').trim();
}

/** One line of plain text for a note. */
export function markdownToPlainText(source: string): string {
  const parts: string[] = [];
  for (const block of parseMarkdownBlocks(source)) {
    let part: string;
    if (block.type === 'rule') continue;
    if (block.type === 'list') part = block.items.map(stripInlineMarkdown).join(' · ');
    else part = stripInlineMarkdown(block.text);
    if (part !== '') parts.push(part);
  }
  return parts.join(' ').trim();
}
