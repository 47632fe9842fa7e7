import { describe, expect, it } from 'vitest';
import { markdownToPlainText, parseInline, parseMarkdownBlocks, stripInlineMarkdown } from './markdown';

describe('parseMarkdownBlocks', () => {
  const cases = [
    { name: 'empty note', input: '', want: [] },
    { name: 'whitespace-only note', input: '  \n\t\n ', want: [] },
    { name: 'four hashes are a paragraph', input: '#### word', want: [{ type: 'paragraph', text: '#### word' }] },
    { name: 'one hash is a heading', input: '# word', want: [{ type: 'heading', level: 1, text: 'word' }] },
    {
      name: 'headings up to three levels, trimmed',
      input: '## two  \n### three',
      want: [
        { type: 'heading', level: 2, text: 'two' },
        { type: 'heading', level: 3, text: 'three' },
      ],
    },
    {
      name: 'paragraph lines join with one blank; CRLF',
      input: 'first line\r\n  second line\r\n\r\nnext',
      want: [
        { type: 'paragraph', text: 'first line second line' },
        { type: 'paragraph', text: 'next' },
      ],
    },
    {
      name: 'consecutive quote lines form one quote; a paragraph line ends it',
      input: '> one\n>two\nafter',
      want: [
        { type: 'quote', text: 'one two' },
        { type: 'paragraph', text: 'after' },
      ],
    },
    { name: 'a lone marker is an empty quote', input: '>', want: [{ type: 'quote', text: '' }] },
    { name: 'empty quote lines make one empty quote', input: '> \n>', want: [{ type: 'quote', text: '' }] },
    { name: 'rules', input: '---\n *** \n___', want: [{ type: 'rule' }, { type: 'rule' }, { type: 'rule' }] },
    {
      name: 'continuation joins the item, a blank line ends the list',
      input: '- apple\n  and pear\n- plum\n\nafter',
      want: [
        { type: 'list', ordered: false, items: ['apple and pear', 'plum'] },
        { type: 'paragraph', text: 'after' },
      ],
    },
    {
      name: 'numbered with ")" starts at its number',
      input: '1) a\n2) b',
      want: [{ type: 'list', ordered: true, items: ['a', 'b'], start: 1 }],
    },
    { name: 'single numbered line', input: '3. c', want: [{ type: 'list', ordered: true, items: ['c'], start: 3 }] },
    {
      name: 'a numbered line after bullets starts a new list',
      input: '* x\n+ y\n1. z',
      want: [
        { type: 'list', ordered: false, items: ['x', 'y'] },
        { type: 'list', ordered: true, items: ['z'], start: 1 },
      ],
    },
    {
      name: 'a heading ends a list',
      input: '- x\n# H',
      want: [
        { type: 'list', ordered: false, items: ['x'] },
        { type: 'heading', level: 1, text: 'H' },
      ],
    },
    {
      name: 'fenced code is raw and skips its closing fence',
      input: 'before\n```js\n  **raw**\n\n# not a heading\n```\nafter',
      want: [
        { type: 'paragraph', text: 'before' },
        { type: 'code', text: '  **raw**\n\n# not a heading' },
        { type: 'paragraph', text: 'after' },
      ],
    },
    {
      name: 'a fence without a closing fence runs to the end',
      input: '```\nline 1\nline 2',
      want: [{ type: 'code', text: 'line 1\nline 2' }],
    },
  ];
  it.each(cases)('$name', ({ input, want }) => {
    expect(parseMarkdownBlocks(input)).toEqual(want);
  });
});

describe('inline marks', () => {
  const cases = [
    { name: 'code wins over everything inside it', input: 'a `**x**` b', want: ['a ', 'code:**x**', ' b'] },
    { name: 'strong with asterisks', input: '**bold** text', want: ['strong:bold', ' text'] },
    { name: 'strong with underscores', input: '__bold__', want: ['strong:bold'] },
    { name: 'strikethrough', input: '~~gone~~', want: ['strike:gone'] },
    { name: 'emphasis', input: '*it* and _it_', want: ['em:it', ' and ', 'em:it'] },
    { name: 'underscores inside a word', input: 'snake_case_name', want: ['snake', 'em:case', 'name'] },
    { name: 'emphasis does not cross a line feed', input: '*a\nb*', want: ['*a\nb*'] },
    { name: 'link', input: 'see [docs](http://x/y)', want: ['see ', 'link:docs->http://x/y'] },
    { name: 'image is a "!" and a link', input: '![alt](p.png)', want: ['!', 'link:alt->p.png'] },
    { name: 'HTML stays text', input: '<b>x</b>', want: ['<b>x</b>'] },
  ];
  it.each(cases)('$name', ({ input, want }) => {
    const shown = parseInline(input).map((p) =>
      p.type === 'text' ? p.text : p.type === 'link' ? `link:${p.label}->${p.target}` : `${p.type}:${p.text}`,
    );
    expect(shown).toEqual(want);
  });

  it('strips marks to their inner text, an empty link label to its target', () => {
    expect(stripInlineMarkdown(' **a** _b_ [](t) [l](u) `c` ')).toBe('a b t l c');
  });
});

describe('markdownToPlainText', () => {
  it('joins blocks with blanks, list items with " · ", and drops rules', () => {
    expect(markdownToPlainText('# Title\n\n- **one**\n- two\n\n---\n\n> quoted *text*')).toBe(
      'Title one · two quoted text',
    );
  });
  it('gives the empty text for a blank note', () => {
    expect(markdownToPlainText(' \n ')).toBe('');
  });
});
