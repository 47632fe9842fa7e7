import { describe, expect, it } from 'vitest';
import { bodyText, buildTextMap, extractSectionPages, locateText, sentenceRange } from './sectionText';

const doc = (body: string) =>
  new DOMParser().parseFromString(`<html xmlns="http://www.w3.org/1999/xhtml"><head><title>t</title><style>p{}</style></head><body>${body}</body></html>`, 'application/xhtml+xml');

describe('section text', () => {
  it('collapses white space across elements, drops it at both ends and skips style text', () => {
    const d = doc('\n  <h1>  One\n</h1>\n<p>Yes.   <em>No</em>\t maybe.</p><style>q{}</style>  \n');
    expect(bodyText(d)).toBe('One Yes. No maybe.');
    const map = buildTextMap(d.body);
    expect(map.nodes).toHaveLength(map.text.length);
  });

  it.each([
    { name: 'second of a repeated sentence, by its offset', offset: 9, want: { start: 9, end: 13 } },
    { name: 'first occurrence without an offset', offset: null, want: { start: 4, end: 8 } },
    { name: 'first occurrence when the offset is stale', offset: 2, want: { start: 4, end: 8 } },
    { name: 'offset beyond the text', offset: 500, want: { start: 4, end: 8 } },
  ])('locates $name', ({ offset, want }) => {
    const map = buildTextMap(doc('<p>Oh. Yes.</p>\n<p>Yes.</p>').body);
    expect(map.text).toBe('Oh. Yes. Yes.');
    expect(locateText(map, ' Yes. ', offset)).toEqual(want);
  });

  it('gives no place for a blank or missing sentence', () => {
    const map = buildTextMap(doc('<p>Oh. Yes.</p>').body);
    expect(locateText(map, '  ', 0)).toBeNull();
    expect(locateText(map, 'Never.', null)).toBeNull();
  });

  it('builds the range of a sentence that spans elements, at the repeated place', () => {
    const d = doc('<p>A <b>refrain</b> here.</p> <p>A <b>refrain</b>\n here.</p>');
    const range = sentenceRange(d.body, 'A refrain here.', 16);
    expect(range?.toString()).toBe('A refrain\n here.');
    expect(range?.startContainer.parentElement).toBe(d.querySelectorAll('p')[1]);
  });
});

describe('extractSectionPages', () => {
  it('indexes sections with text, with headings, and passes over empty and failing ones', async () => {
    const sections = [
      { createDocument: async () => doc('<img src="c.png"/>') },
      { createDocument: async () => doc('<h2> The  Start </h2><p>First words.</p><h1>Later</h1>') },
      { createDocument: () => Promise.reject(new Error('missing')) },
      null,
      { createDocument: async () => doc('<p>No heading here.</p>') },
    ];
    expect(await extractSectionPages(sections)).toEqual([
      { page: 2, text: 'The Start First words.Later', heading: 'The Start', chapterStart: true },
      { page: 5, text: 'No heading here.', chapterStart: false },
    ]);
  });
});
