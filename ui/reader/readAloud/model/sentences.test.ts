import { afterEach, describe, expect, it } from 'vitest';
import { cutIntoPieces, firstSentenceFrom, splitSentences } from './sentences';

const realSegmenter = Intl.Segmenter;
afterEach(() => {
  (Intl as { Segmenter?: unknown }).Segmenter = realSegmenter;
});

describe('splitSentences', () => {
  it('gives offsets of the trimmed sentences in the unit text', () => {
    const text = '  First one.   Second?\n Third';
    const sentences = splitSentences(text, 'en');
    expect(sentences.map((s) => s.text)).toEqual(['First one.', 'Second?', 'Third']);
    for (const s of sentences) expect(text.slice(s.start, s.end)).toBe(s.text);
  });

  it('gives nothing for an empty text or blanks only', () => {
    expect(splitSentences('', 'en')).toEqual([]);
    expect(splitSentences('   \n  ', 'en')).toEqual([]);
  });

  it.each([
    ['an invalid locale', 'not a locale!!'],
    ['no segmentation in the web view', 'remove'],
  ])('falls back to the terminator rule with %s', (_name, locale) => {
    if (locale === 'remove') (Intl as { Segmenter?: unknown }).Segmenter = undefined;
    const text = 'Wait... What?! 東京。大阪！\nLine two\n\nEnd';
    const sentences = splitSentences(text, locale === 'remove' ? 'en' : locale);
    expect(sentences.map((s) => s.text)).toEqual(['Wait...', 'What?!', '東京。', '大阪！', 'Line two', 'End']);
    for (const s of sentences) expect(text.slice(s.start, s.end)).toBe(s.text);
  });

  it.each([
    ['segmented', 'en'],
    ['by the terminator rule', 'remove'],
  ])('reads a heading number with what follows it, %s', (_name, locale) => {
    if (locale === 'remove') (Intl as { Segmenter?: unknown }).Segmenter = undefined;
    const text = '3. The Long Road The morning came. It rained 3. IV. Dusk fell. C. D. Ends at 12.';
    const sentences = splitSentences(text, 'en');
    expect(sentences.map((s) => s.text)).toEqual(['3. The Long Road The morning came.', 'It rained 3.', 'IV. Dusk fell.', 'C.', 'D.', 'Ends at 12.']);
    for (const s of sentences) expect(text.slice(s.start, s.end)).toBe(s.text);
  });

  it.each([
    ['segmented', 'en'],
    ['by the terminator rule', 'remove'],
  ])('ends a sentence where a block of the book ends, %s', (_name, locale) => {
    if (locale === 'remove') (Intl as { Segmenter?: unknown }).Segmenter = undefined;
    const text = '5. Using Chroots\n6. Setting up sbuild\n3. Getting set up\nInstall the tools.';
    const sentences = splitSentences(text, 'en');
    expect(sentences.map((s) => s.text)).toEqual(['5. Using Chroots', '6. Setting up sbuild', '3. Getting set up', 'Install the tools.']);
    for (const s of sentences) expect(text.slice(s.start, s.end)).toBe(s.text);
  });

  it('counts offsets in UTF-16 units past astral characters', () => {
    const text = '𝒜𝒜 one. Two.';
    const second = splitSentences(text, 'en')[1]!;
    expect(text.slice(second.start, second.end)).toBe('Two.');
    expect(second.start).toBe(text.indexOf('Two'));
  });
});

const points = (s: string) => Array.from(s).length;

describe('cutIntoPieces', () => {
  it('joins words with single blanks up to the limit', () => {
    const words = Array.from({ length: 90 }, (_, i) => `word${i}`);
    const pieces = cutIntoPieces(words.join(' \n\t '), 200);
    expect(pieces.length).toBeGreaterThanOrEqual(3);
    for (const piece of pieces) expect(points(piece)).toBeLessThanOrEqual(200);
    expect(pieces.join(' ')).toBe(words.join(' '));
  });

  it('slices a long word by code points, never inside a surrogate pair', () => {
    const word = '😀'.repeat(450);
    const pieces = cutIntoPieces(`go ${word} now`, 200);
    expect(pieces[0]).toBe('go');
    for (const piece of pieces) {
      expect(points(piece)).toBeLessThanOrEqual(200);
      expect(piece).not.toMatch(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/u);
    }
    expect(pieces.join('').replace(/ /g, '')).toBe(`go${word}now`);
  });

  it('cuts a 1,000-character limit at white space for a page without terminators', () => {
    const page = Array.from({ length: 600 }, (_, i) => `w${i}`).join(' ');
    const pieces = cutIntoPieces(page, 1000);
    expect(pieces.length).toBeGreaterThan(1);
    for (const piece of pieces) {
      expect(points(piece)).toBeLessThanOrEqual(1000);
      expect(piece).toMatch(/^w\d+( w\d+)*$/);
    }
  });

  it('gives nothing for blanks', () => {
    expect(cutIntoPieces('  \n ', 200)).toEqual([]);
  });
});

describe('firstSentenceFrom', () => {
  it.each([
    [0, 0],
    [3, 5],
    [5, 5],
    [11, 11],
  ])('from offset %i begins at %i', (offset, want) => {
    expect(firstSentenceFrom('One. Two. Three.', offset, 'en')).toBe(want);
  });
});
