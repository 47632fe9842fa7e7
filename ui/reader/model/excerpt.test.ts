// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { excerptArgs } from '../../shell/bridge/cards';
import { pdfAreaAnchor } from '../../books/anchor';
import {
  excerptHintSeen,
  readDefaultMarker,
  regionExcerpt,
  rememberPopoverExcerpt,
  selectionAnchorFromScreen,
  selectionExcerpt,
} from './excerpt';

const target = { notebookId: 'nb', documentId: 'doc' };

describe('marker preferences', () => {
  it('reads yellow until a popover excerpt stores its colour and the hint', () => {
    expect(readDefaultMarker(localStorage)).toBe('yellow');
    expect(excerptHintSeen(localStorage)).toBe(false);
    rememberPopoverExcerpt(localStorage, 'green');
    expect(readDefaultMarker(localStorage)).toBe('green');
    expect(localStorage.getItem('kestrovan.excerptHintSeen')).toBe('1');
    expect(excerptHintSeen(localStorage)).toBe(true);
  });

  it('reads an unknown stored colour as yellow', () => {
    localStorage.setItem('kestrovan.defaultMarker', 'magenta');
    expect(readDefaultMarker(localStorage)).toBe('yellow');
  });
});

describe('selection excerpts', () => {
  it('turns screen boxes at rotation 90 back to page space, later pages in continues', () => {
    const anchor = selectionAnchorFromScreen(
      { page: 2, rects: [{ x: 0.1, y: 0.2, w: 0.3, h: 0.4 }] },
      [{ page: 3, rects: [{ x: 0, y: 0, w: 0.5, h: 0.1 }] }],
      '  two pages ',
      90,
    );
    expect(anchor).toEqual({
      kind: 'pdf',
      page: 2,
      rects: [{ x: 0.2, y: 0.6, w: 0.4, h: 0.3 }],
      quote: { exact: 'two pages' },
      continues: [{ page: 3, rects: [{ x: 0, y: 0.5, w: 0.1, h: 0.5 }] }],
    });
  });

  it('sends the anchor as JSON, the text normalised, the colour and the note', () => {
    const anchor = selectionAnchorFromScreen({ page: 1, rects: [{ x: 0.1, y: 0.1, w: 0.2, h: 0.05 }] }, [], 'A line-\nbroken word', 0);
    const args = excerptArgs(selectionExcerpt(target, { anchor, text: 'A line-\nbroken word' }, 'coral', 'my note'));
    expect(args).toEqual({
      notebookId: 'nb',
      documentId: 'doc',
      color: 'coral',
      noteMd: 'my note',
      excerptText: 'A linebroken word',
      anchor: '{"kind":"pdf","page":1,"rects":[{"x":0.1,"y":0.1,"w":0.2,"h":0.05}],"quote":{"exact":"A line-\\nbroken word"}}',
    });
  });
});

describe('region excerpts', () => {
  const anchor = pdfAreaAnchor(4, { x: 0.1, y: 0.2, w: 0.3, h: 0.4 });

  it('carries the image name, the text and the anchor', () => {
    const e = regionExcerpt(target, { anchor, text: 'inside' }, 'img.png', 'blue');
    expect(excerptArgs(e)).toEqual({
      notebookId: 'nb',
      documentId: 'doc',
      anchor: '{"kind":"pdf","page":4,"rects":[{"x":0.1,"y":0.2,"w":0.3,"h":0.4}]}',
      excerptImage: 'img.png',
      excerptText: 'inside',
      color: 'blue',
      noteMd: null,
    });
  });

  it('sends no excerpt text for a region without text', () => {
    const e = regionExcerpt(target, { anchor, text: '  ' }, 'a.png', 'yellow');
    expect('excerptText' in excerptArgs(e)).toBe(false);
  });
});
