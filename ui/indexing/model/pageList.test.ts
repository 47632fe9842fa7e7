// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { sectionPage } from '../../books/sectionText';
import { pdfPageTexts } from './pageList';

const texts: Record<number, string> = { 1: 'cover', 2: '', 3: 'intro', 4: 'body', 5: 'more', 6: 'end' };
const textOf = async (p: number) => texts[p] ?? '';
const pdfOf = (numPages: number) => ({ numPages });

describe('pdfPageTexts', () => {
  it('lists every page with the heading in force and the chapter starts', async () => {
    const entries = [
      { label: 'Intro', page: 3, depth: 0 },
      { label: 'Deep', page: 4, depth: 2 },
      { label: 'Part two', page: 5, depth: 0 },
    ];
    expect(await pdfPageTexts(pdfOf(6), textOf, entries)).toEqual([
      { page: 1, text: 'cover', chapterStart: false },
      { page: 2, text: '', chapterStart: false },
      { page: 3, text: 'intro', heading: 'Intro', chapterStart: true },
      { page: 4, text: 'body', heading: 'Deep', chapterStart: false },
      { page: 5, text: 'more', heading: 'Part two', chapterStart: true },
      { page: 6, text: 'end', heading: 'Part two', chapterStart: false },
    ]);
  });

  it('without an outline no page has a heading and none starts a chapter', async () => {
    const list = await pdfPageTexts(pdfOf(3), textOf, []);
    expect(list).toEqual([
      { page: 1, text: 'cover', chapterStart: false },
      { page: 2, text: '', chapterStart: false },
      { page: 3, text: 'intro', chapterStart: false },
    ]);
  });

  it('two entries on one page: the later one is the heading', async () => {
    const entries = [
      { label: 'A', page: 1, depth: 0 },
      { label: 'A.1', page: 1, depth: 1 },
    ];
    const list = await pdfPageTexts(pdfOf(1), textOf, entries);
    expect(list?.[0]?.heading).toBe('A.1');
  });

  it('stops once asked to, without reading the rest of the book', async () => {
    const asked: number[] = [];
    let n = 0;
    const list = await pdfPageTexts(pdfOf(100), async (p) => (asked.push(p), ''), [], () => ++n > 2);
    expect(list).toBeNull();
    expect(asked.length).toBeLessThan(10);
  });

  it('keeps page order while texts arrive out of order, and fails with a page that fails', async () => {
    const late = (p: number) => new Promise<string>((done) => setTimeout(() => done(`t${p}`), (7 - p) * 5));
    expect((await pdfPageTexts(pdfOf(6), late, []))?.map((r) => r.text)).toEqual(['t1', 't2', 't3', 't4', 't5', 't6']);
    const failing = async (p: number) => (p === 3 ? Promise.reject(new Error('page 3 is damaged')) : `t${p}`);
    await expect(pdfPageTexts(pdfOf(6), failing, [])).rejects.toThrow('page 3 is damaged');
  });
});

const parse = (html: string) => new DOMParser().parseFromString(html, 'text/html');

// The section reading that background extraction relies on.
describe('sectionPage', () => {
  it.each([
    {
      name: 'collapses whitespace and takes the first h1-h3 in document order',
      html: '<body><p>Some\n\n  text</p> <h3> Later\u00a0 heading </h3>\t<h1>First h1</h1></body>',
      index: 0,
      want: { page: 1, text: 'Some text Later heading First h1', heading: 'Later heading', chapterStart: true },
    },
    {
      name: 'no heading element: no heading, no chapter start',
      html: '<body><h4>Small</h4>\n<p>Plain</p></body>',
      index: 4,
      want: { page: 5, text: 'Small Plain', chapterStart: false },
    },
    {
      name: 'a blank heading counts as none',
      html: '<body><h2>  </h2><p>Text</p></body>',
      index: 1,
      want: { page: 2, text: 'Text', chapterStart: false },
    },
    { name: 'a section without text gives nothing', html: '<body> <div>\n</div> </body>', index: 0, want: null },
    {
      name: 'script, style, noscript and template text is not the book\'s text',
      html: '<body><style>p{}</style><p>Words</p><script>run()</script><noscript>Enable</noscript><template><p>Row</p></template></body>',
      index: 0,
      want: { page: 1, text: 'Words', chapterStart: false },
    },
  ])('$name', ({ html, index, want }) => {
    expect(sectionPage(parse(html), index)).toEqual(want);
  });
});
