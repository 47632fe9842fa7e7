// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { cleanDocument } from './sectionCleaner';
import { bodyText, buildTextMap, extractSectionPages, locateText, offsetInRange, sentenceRange } from './sectionText';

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
    { name: 'a heading and the paragraph after it', body: '<h1>Chapter 1</h1><p>Morning came.</p>', want: 'Chapter 1 Morning came.' },
    { name: 'a line break', body: '<p>One line<br/>the next</p>', want: 'One line the next' },
    { name: 'list items and table cells', body: '<ul><li>pear</li><li>plum</li></ul><table><tr><td>a</td><td>b</td></tr></table>', want: 'pear plum a b' },
    { name: 'nested blocks, once', body: '<div><section><p>a</p></section></div><div><p>b</p></div>', want: 'a b' },
    { name: 'inline elements inside a word', body: '<p>wo<em>rd</em>s <span>stay</span>.</p>', want: 'words stay.' },
    {
      name: 'text the book hides',
      body: '<div hidden="hidden">Navigation</div><p>Read <span style="color: red; display:none">next</span>this.</p><p style="visibility: hidden !important">previous</p><p style="display: inline">Shown.</p>',
      want: 'Read this. Shown.',
    },
  ])('keeps words apart: $name', ({ body, want }) => {
    const map = buildTextMap(doc(body).body);
    expect(map.text).toBe(want);
    expect(map.nodes).toHaveLength(map.text.length);
  });

  it.each([
    {
      name: 'a heading its style sheet hides',
      css: 'div.related h3 { display: none }',
      body: '<div class="related"><h3>Navigation</h3><ul><li><a href="n.xhtml">next</a></li></ul></div><h1>5. Using Chroots</h1><p>Run it.</p>',
      want: 'next\n5. Using Chroots\nRun it.',
    },
    { name: 'a block hidden by a class', css: '.aside { display: none }', body: '<p>Shown.</p><div class="aside"><p>Not <b>this</b>.</p></div><p>And this.</p>', want: 'Shown.\nAnd this.' },
    {
      name: 'text made invisible, but for what is made visible again inside it',
      css: '.ghost { visibility: hidden } .ghost b { visibility: visible }',
      body: '<p class="ghost">Gone <b>Back.</b> gone</p><p>Here.</p>',
      want: 'Back.\nHere.',
    },
    { name: 'the hidden attribute', css: '', body: '<p hidden="">Navigation</p><p>Here.</p>', want: 'Here.' },
    { name: 'an element the style sheet shows again', css: 'h3 { display: none } h3.keep { display: block }', body: '<h3>Gone</h3><h3 class="keep">Kept</h3>', want: 'Kept' },
  ])('leaves out what the style sheets hide in a document on screen: $name', ({ css, body, want }) => {
    const frame = document.createElement('iframe');
    document.body.append(frame);
    const shown = frame.contentDocument!;
    shown.head.innerHTML = `<style>${css}</style>`;
    shown.body.innerHTML = body;
    const map = buildTextMap(shown.body, '\n');
    expect(map.text).toBe(want);
    expect(map.nodes).toHaveLength(map.text.length);
    const last = want.split('\n').at(-1)!;
    expect(sentenceRange(shown.body, last, want.lastIndexOf(last))?.toString()).toBe(last);
    frame.remove();
  });

  it.each([
    { name: 'numbered list items', body: '<ol><li>5. Using Chroots</li>\n<li>6. Setting up sbuild</li></ol>', want: '5. Using Chroots\n6. Setting up sbuild' },
    { name: 'a heading and its paragraph', body: '<h2>3. Getting set up</h2><p>Install the tools. </p><p>Then build.</p>', want: '3. Getting set up\nInstall the tools.\nThen build.' },
    { name: 'inline elements, as blanks', body: '<p>One <em>two</em><br/>three</p>', want: 'One two\nthree' },
  ])('parts blocks with line feeds for reading aloud, at the same offsets: $name', ({ body, want }) => {
    const parted = buildTextMap(doc(body).body, '\n');
    expect(parted.text).toBe(want);
    expect(parted.text.replace(/\n/g, ' ')).toBe(buildTextMap(doc(body).body).text);
    expect(parted.offsets).toEqual(buildTextMap(doc(body).body).offsets);
  });

  it('gives the same text for a section as for its cleaned document on screen, so a spoken sentence is found there', () => {
    const body = '<p>Before.</p><object data="x.svg">Fallback words.</object><iframe src="a.xhtml">Frame words.</iframe><p>A sentence. After it.</p>';
    const own = doc(body);
    const shown = doc(body);
    cleanDocument(shown);
    const text = bodyText(own);
    expect(text).toBe('Before. A sentence. After it.');
    expect(buildTextMap(shown.body).text).toBe(text);
    const at = text.indexOf('After it.');
    const range = sentenceRange(shown.body, 'After it.', at);
    expect(range?.toString()).toBe('After it.');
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
      { createDocument: async () => doc('<h2> The <br/> Start </h2><p>First words.</p><h1>Later</h1>') },
      { createDocument: () => Promise.reject(new Error('missing')) },
      null,
      { createDocument: async () => doc('<p>No heading here.</p>') },
    ];
    expect(await extractSectionPages(sections)).toEqual([
      { page: 2, text: 'The Start First words. Later', heading: 'The Start', chapterStart: true },
      { page: 5, text: 'No heading here.', chapterStart: false },
    ]);
  });
});

describe('offsetInRange', () => {
  it('finds where a shown range begins in the section text, passing blanks', () => {
    const d = doc('<p>First part.</p><p>Second <em>part</em> here.</p>');
    const map = buildTextMap(d.body);
    const shown = d.createRange();
    const em = d.querySelector('em')!;
    shown.setStart(em.firstChild!, 2);
    shown.setEnd(d.body, d.body.childNodes.length);
    expect(offsetInRange(map, shown)).toBe(map.text.indexOf('rt here'));
    shown.setStart(d.body, 0);
    expect(offsetInRange(map, shown)).toBe(0);
  });
});
