import type { Sentence } from './types';

const FALLBACK_SENTENCE = /[^.!?…。！？؟\n]*(?:[.!?…。！？؟]+|\n+|$)/gu;

interface Piece {
  text: string;
  index: number;
}

interface SegmenterLike {
  segment(text: string): Iterable<{ segment: string; index: number }>;
}
type SegmenterConstructor = new (locale: string | undefined, options: { granularity: 'sentence' }) => SegmenterLike;

function segmented(text: string, locale: string | undefined): Piece[] | null {
  const Segmenter = (Intl as { Segmenter?: SegmenterConstructor }).Segmenter;
  if (!Segmenter) return null;
  try {
    const pieces: Piece[] = [];
    for (const s of new Segmenter(locale, { granularity: 'sentence' }).segment(text)) {
      pieces.push({ text: s.segment, index: s.index });
    }
    return pieces;
  } catch {
    return null;
  }
}

function byRule(text: string): Piece[] {
  const pieces: Piece[] = [];
  for (const match of text.matchAll(FALLBACK_SENTENCE)) {
    if (match[0] !== '') pieces.push({ text: match[0], index: match.index });
  }
  return pieces;
}

// A heading's number ("3.", "12)", "IV.") ends no sentence: it is read with what follows it.
// One letter is left alone: "C." is more often an initial than a hundred.
const NUMBER_ONLY = /^(\d{1,4}|[IVXLCDM]{2,8})[.)]$/u;

/** The sentences of a unit text, trimmed, with their offsets in the text. */
export function splitSentences(text: string, locale?: string): Sentence[] {
  if (text === '') return [];
  const pieces = segmented(text, locale) ?? byRule(text);
  const sentences: Sentence[] = [];
  let numberStart: number | null = null;
  for (const piece of pieces) {
    const trimmed = piece.text.trim();
    if (trimmed === '') continue;
    const own = piece.index + (piece.text.length - piece.text.trimStart().length);
    const start: number = numberStart ?? own;
    const end = own + trimmed.length;
    numberStart = null;
    if (NUMBER_ONLY.test(trimmed) && start === own) {
      numberStart = own;
      continue;
    }
    sentences.push({ text: text.slice(start, end), start, end });
  }
  if (numberStart !== null) {
    const last = text.trimEnd().length;
    sentences.push({ text: text.slice(numberStart, last), start: numberStart, end: last });
  }
  return sentences;
}

/**
 * Cuts a text into pieces of at most `max` code points: words are joined with single blanks
 * while a piece stays within the limit, and a longer word is cut into slices of `max` code
 * points, so a surrogate pair is never split.
 */
export function cutIntoPieces(text: string, max: number): string[] {
  const pieces: string[] = [];
  let current: string[] = [];
  let currentLength = 0;
  const flush = () => {
    if (current.length > 0) pieces.push(current.join(' '));
    current = [];
    currentLength = 0;
  };
  for (const word of text.split(/\s+/u)) {
    if (word === '') continue;
    const points = Array.from(word);
    if (points.length > max) {
      flush();
      for (let i = 0; i < points.length; i += max) {
        const slice = points.slice(i, i + max);
        if (slice.length === max) pieces.push(slice.join(''));
        else {
          current = [slice.join('')];
          currentLength = slice.length;
        }
      }
      continue;
    }
    const joined = currentLength === 0 ? points.length : currentLength + 1 + points.length;
    if (joined > max) {
      flush();
      current = [word];
      currentLength = points.length;
    } else {
      current.push(word);
      currentLength = joined;
    }
  }
  flush();
  return pieces;
}

/** Where reading from `offset` begins: the first sentence starting there or later, else `offset` itself. */
export function firstSentenceFrom(text: string, offset: number, locale?: string): number {
  return splitSentences(text, locale).find((s) => s.start >= offset)?.start ?? offset;
}
