import { describe, expect, it } from 'vitest';
import { coverCanvasSize, pdfMetadataUpdate } from './pdfMetadata';

describe('coverCanvasSize', () => {
  it.each([
    ['US letter', 612, 792, 466],
    ['A4', 595.28, 841.89, 510],
    ['landscape', 792, 612, 279],
    ['an exact height is not rounded up', 400, 600, 540],
  ])('%s', (_name, width, height, expected) => {
    const size = coverCanvasSize(width, height);
    expect([size.width, size.height]).toEqual([360, expected]);
    expect(width * size.scale).toBeCloseTo(360, 9);
  });
});

describe('pdfMetadataUpdate', () => {
  const fresh = { id: 'p', pageCount: null };
  it.each([
    [
      'title cleaned, author trimmed',
      { Title: 'Deep  Work – [books.example.com]', Author: ' Ada Marsh ' },
      { title: 'Deep Work', authors: 'Ada Marsh' },
    ],
    [
      "the title's author group is used without an Author",
      { Title: 'Deep Work (Ada Marsh)' },
      { title: 'Deep Work', authors: 'Ada Marsh' },
    ],
    [
      'the Author wins over the title group',
      { Title: 'Deep Work (Ada Marsh)', Author: 'A. Marsh' },
      { title: 'Deep Work', authors: 'A. Marsh' },
    ],
    ['a blank title and author give only the page count', { Title: '   ', Author: '' }, {}],
    ['values that are not text are ignored', { Title: 42, Author: ['x'] }, {}],
    ['no information at all', {}, {}],
  ])('%s', (_name, info, expected) => {
    expect(pdfMetadataUpdate(fresh, info, 7)).toEqual({ id: 'p', ...expected, pageCount: 7 });
  });

  it('sends nothing once the document has a page count', () => {
    expect(pdfMetadataUpdate({ id: 'p', pageCount: 3 }, { Title: 'Other', Author: 'Someone' }, 3)).toBeNull();
  });
});
