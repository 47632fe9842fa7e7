import { describe, expect, it, vi } from 'vitest';
import { pageSelectionReading } from './selectionSource';

const page = 'The first line.\nA held   thought runs on. Last.';

describe('pageSelectionReading', () => {
  it.each([
    ['its own range', { start: 16, end: 40 }, 'whatever', { unit: 4, charOffset: 16, endUnit: 4, endOffset: 40 }],
    ['its words found on the page', null, 'A held thought\nruns on.', { unit: 4, charOffset: 16, endUnit: 4, endOffset: 41 }],
  ])('reads a selection over the page by %s', async (_, known, text, options) => {
    const pageText = vi.fn(() => Promise.resolve(page));
    expect(await pageSelectionReading(4, text, known, pageText)).toEqual({ followsPages: true, options });
    expect(pageText.mock.calls.length).toBe(known ? 0 : 1);
  });

  it.each([
    ['not found on the page', () => Promise.resolve(page)],
    ['whose page text fails', () => Promise.reject(new Error('no text'))],
  ])('reads a selection %s on its own, in excerpt form', async (_, pageText) => {
    const reading = await pageSelectionReading(4, ' Not  on\nthis page. ', null, pageText);
    if (reading.followsPages) throw new Error('expected a detached reading');
    expect(reading.source.unitCount).toBe(1);
    expect(await reading.source.getUnitText(1)).toBe('Not on this page.');
  });
});
