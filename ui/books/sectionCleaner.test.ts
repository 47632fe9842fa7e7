// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { cleanLoadedResource, cleanResource, cleanStyleText, isRemoteAddress, isScriptAddress, SECTION_POLICY } from './sectionCleaner';

const XHTML = 'application/xhtml+xml';
const SVG = 'image/svg+xml';

const xhtml = (body: string, head = '') =>
  `<?xml version="1.0" encoding="UTF-8"?><html xmlns="http://www.w3.org/1999/xhtml" xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:svg="http://www.w3.org/2000/svg"><head><title>t</title>${head}</head><body>${body}</body></html>`;
const svg = (inner: string) =>
  `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="10" height="10">${inner}</svg>`;

function parse(text: string, type: string) {
  return new DOMParser().parseFromString(text, type === 'text/html' ? 'text/html' : (type as DOMParserSupportedType));
}

/** Every element of the cleaned document with its attributes, as `tag[a=v,...]`. */
function shape(text: string, type: string): string[] {
  const doc = parse(text, type);
  return Array.from(doc.getElementsByTagName('*')).map(
    (el) => `${el.localName}[${Array.from(el.attributes).map((a) => `${a.name}=${a.value}`).join(',')}]`,
  );
}

describe('cleanResource', () => {
  // Each hostile input, and what must be true of the cleaned section.
  it.each([
    { name: 'inline script', type: XHTML, input: xhtml('<p>a</p><script>parent.fetch("/ipc/x")</script>'), gone: ['script['] },
    { name: 'script in the head with a source', type: XHTML, input: xhtml('<p>a</p>', '<script src="evil.js"/>'), gone: ['script['] },
    { name: 'iframe, frame, object, embed', type: XHTML, input: xhtml('<iframe src="blob:x"/><object data="blob:y"/><embed src="blob:z"/><p>a</p>'), gone: ['iframe[', 'object[', 'embed['] },
    { name: 'handler attribute of any case', type: XHTML, input: xhtml('<img src="blob:img" onError="x()"/><p ONclick="y()">a</p>'), gone: ['onError', 'ONclick'], kept: ['img[src=blob:img]', 'p[]'] },
    { name: 'blank before a script address', type: XHTML, input: xhtml('<a href=" javascript:alert(1)">go</a>'), gone: ['javascript'], kept: ['a[]'] },
    { name: 'a newline before and a tab inside the scheme', type: XHTML, input: xhtml('<a href="&#10; java&#9;script:x()">go</a>'), gone: ['script:'], kept: ['a[]'] },
    { name: 'script address in form attributes', type: XHTML, input: xhtml('<form action="JavaScript:x()"><button formaction="javascript:y()">b</button></form>'), gone: ['avaScript', 'javascript'] },
    { name: 'xlink:href script address', type: XHTML, input: xhtml('<svg:svg><svg:a xlink:href="javascript:x()"><svg:text>t</svg:text></svg:a></svg:svg>'), gone: ['javascript'], kept: ['a[]'] },
    { name: 'animation that sets a link', type: XHTML, input: xhtml('<svg:svg><svg:a><svg:set attributeName="href" to="javascript:x()"/><svg:animate attributeName="xlink:href" values="javascript:y()"/><svg:text>t</svg:text></svg:a></svg:svg>'), gone: ['set[', 'animate[', 'javascript'] },
    { name: 'refresh meta', type: XHTML, input: xhtml('<p>a</p>', '<meta http-equiv="Refresh" content="0;url=javascript:x()"/>'), gone: ['Refresh'] },
    { name: 'remote image, stylesheet, poster and srcset', type: XHTML, input: xhtml('<img src="https://example.org/p.png"/><img srcset="blob:a 1x, //example.org/b.png 2x"/><video poster="http://example.org/v.png"/><p>a</p>', '<link rel="stylesheet" href="http://example.org/s.css"/>'), gone: ['example.org'], kept: ['img[]', 'link[rel=stylesheet]'] },
    { name: 'remote url() in style attribute and element', type: XHTML, input: xhtml('<p style="background:url(https://example.org/t.png)">a</p>', '<style>@import "http://example.org/i.css"; body{background:url( \'//example.org/b.png\' )}</style>'), gone: ['example.org'] },
    { name: 'SVG document with script and handlers', type: SVG, input: svg('<script>x()</script><rect onload="y()" width="5" height="5"/><a xlink:href="javascript:z()"><text>t</text></a>'), gone: ['script[', 'onload', 'javascript'], kept: ['rect[width=5,height=5]'] },
    { name: 'SVG image loaded from the network', type: SVG, input: svg('<image href="https://example.org/i.png"/><use xlink:href="http://example.org/u.svg#a"/>'), gone: ['example.org'] },
    { name: 'a declarative shadow root template', type: 'text/html', input: '<html><body><div><template shadowrootmode="open"><img src="x" onerror="y()"/><script>z()</script><a href="javascript:w()">go</a></template></div></body></html>', gone: ['onerror', '<script', 'javascript'] },
    { name: 'a template inside a template, in XHTML', type: XHTML, input: xhtml('<template><p onclick="x()">a</p><template shadowrootmode="closed"><iframe src="blob:f"/><object data="blob:o"/></template></template>'), gone: ['onclick', '<iframe', '<object'] },
    { name: 'HTML section, media type with parameters', type: 'text/html; charset=utf-8', input: '<html><body><p onclick="x()">a</p><script>y()</script></body></html>', gone: ['onclick', 'script['] },
  ])('$name', ({ type, input, gone, kept = [] }) => {
    const out = cleanResource(input, type);
    for (const text of gone) expect(out).not.toContain(text);
    const elements = shape(out, type.split(';')[0]!);
    for (const el of kept) expect(elements).toContain(el);
  });

  it('keeps the book: local addresses, links to other sections and the text stay', () => {
    const input = xhtml('<h1 id="c">One</h1><p>Hello <a href="blob:http://x/abc#n">note</a></p><img src="blob:http://x/img" alt="fig"/><a href="https://example.org/">site</a>');
    const out = cleanResource(input, XHTML);
    const doc = parse(out, XHTML);
    expect(doc.querySelector('h1')?.textContent).toBe('One');
    expect(doc.querySelector('img')?.getAttribute('src')).toBe('blob:http://x/img');
    expect(doc.querySelectorAll('a')[0]?.getAttribute('href')).toBe('blob:http://x/abc#n');
    // A link the reader follows is not a load; the view decides what following it does.
    expect(doc.querySelectorAll('a')[1]?.getAttribute('href')).toBe('https://example.org/');
  });

  it('puts the section policy first in the head, creating a head when there is none', () => {
    for (const input of [xhtml('<p>a</p>', '<link rel="stylesheet" href="blob:s"/>'), '<html xmlns="http://www.w3.org/1999/xhtml"><body><p>a</p></body></html>']) {
      const doc = parse(cleanResource(input, XHTML), XHTML);
      const first = doc.querySelector('head')?.firstElementChild;
      expect(first?.localName).toBe('meta');
      expect(first?.getAttribute('http-equiv')).toBe('Content-Security-Policy');
      expect(first?.getAttribute('content')).toBe(SECTION_POLICY);
    }
    expect(SECTION_POLICY).toContain("script-src 'none'");
    expect(SECTION_POLICY).toContain("default-src 'none'");
  });

  it('gives a page without a body an empty one, after its head', () => {
    const out = cleanResource('<html xmlns="http://www.w3.org/1999/xhtml"><head><title>t</title></head></html>', XHTML);
    expect(shape(out, XHTML).map((el) => el.split('[')[0])).toEqual(['html', 'head', 'meta', 'title', 'body']);
  });

  it('cleans a section that is not well formed as far as it parsed', () => {
    const out = cleanResource('<html xmlns="http://www.w3.org/1999/xhtml"><body><p onclick="x()">kept<br></p><script>y()</script></body></html>', XHTML);
    expect(out).not.toContain('onclick');
    expect(out).not.toContain('y()');
    expect(out).toContain('parsererror');
  });

  it('leaves other types alone and cleans style sheets of remote addresses', () => {
    expect(cleanResource('PNGDATA javascript:', 'image/png')).toBe('PNGDATA javascript:');
    expect(cleanResource('p{background:url(https://e.org/x.png)} q{background:url(blob:y)}', 'text/css')).toBe(
      'p{background:url("")} q{background:url(blob:y)}',
    );
  });
});

describe('addresses', () => {
  it.each([
    ['javascript:x()', true, true],
    ['  JAVASCRIPT:x()', true, true],
    ['\u0000\u001fjavascript:x()', true, true],
    ['java\nscript:x()', true, true],
    ['blob:http://127.0.0.1/abc', false, false],
    ['data:image/png;base64,AA', false, false],
    ['chapter2.xhtml#x', false, false],
    ['https://example.org/a', false, true],
    ['//example.org/a', false, true],
  ])('%j: script %s, remote %s', (address, script, remote) => {
    expect(isScriptAddress(address)).toBe(script);
    expect(isRemoteAddress(address)).toBe(remote);
  });

  it('drops a remote @import and keeps a local one', () => {
    expect(cleanStyleText('@import url("https://e.org/a.css"); @import "blob:b";')).toBe(' @import "blob:b";');
  });
});

describe('cleanLoadedResource', () => {
  const hostile = xhtml('<p onclick="x()">Text</p><script>y()</script><a href="javascript:z()">go</a>', '<meta http-equiv="refresh" content="0;url=javascript:r()"/>');

  // The renderer reads only a few exact types as text; the rest reach the hook as a Blob.
  it.each(['application/xml', 'text/xml', 'application/xhtml+xml; charset=utf-8', 'Application/XHTML+XML', 'image/svg+xml; charset=utf-8'])('cleans a %s Blob, with the section policy', async (type) => {
    const out = await cleanLoadedResource(Promise.resolve(new Blob([type.startsWith('image/') ? svg('<script>x()</script><rect onload="y()"/>') : hostile], { type })), type);
    expect(typeof out).toBe('string');
    for (const text of ['onclick', 'onload', '<script', 'javascript', 'refresh']) expect(out).not.toContain(text);
    if (!type.startsWith('image/')) expect(out).toContain(SECTION_POLICY);
  });

  it('cleans text as it is and passes other types by unchanged', async () => {
    expect(await cleanLoadedResource(hostile, 'text/xml')).not.toContain('<script');
    const png = new Blob([new Uint8Array([137, 80, 78, 71])], { type: 'image/png' });
    expect(await cleanLoadedResource(png, 'image/png')).toBe(png);
  });
});

describe('EPUB prefixes', () => {
  it.each([
    ['-epub-hyphens: auto', 'hyphens: auto'],
    ['p{-epub-line-break:strict}', 'p{line-break:strict}'],
    ['x; -epub-text-align-last: justify', 'x; text-align-last: justify'],
    ['-epub-text-emphasis-style: filled sesame;', 'text-emphasis-style: filled sesame;'],
    ['-epub-text-combine: horizontal', 'text-combine-upright: all'],
    ['-epub-text-combine-horizontal:none', 'text-combine-upright:none'],
    ['text-transform: -epub-fullwidth', 'text-transform: full-width'],
    // Not a property: a class name and a value that only holds the letters.
    ['.x-epub-hyphens { content: "a-epub-b" }', '.x-epub-hyphens { content: "a-epub-b" }'],
  ])('%j becomes %j', (from, to) => {
    expect(cleanStyleText(from)).toBe(to);
  });

  it('rewrites them in style elements and style attributes of a section, as in style sheets', () => {
    const out = cleanResource(xhtml('<p style="-epub-hyphens: auto; text-transform: -epub-fullwidth">a</p>', '<style>p { -epub-line-break: strict; }</style>'), XHTML);
    const doc = parse(out, XHTML);
    expect(doc.querySelector('p')?.getAttribute('style')).toBe('hyphens: auto; text-transform: full-width');
    expect(doc.querySelector('style')?.textContent).toBe('p { line-break: strict; }');
    expect(cleanResource('h1 { -epub-text-emphasis: dot }', 'text/css')).toBe('h1 { text-emphasis: dot }');
  });
});
