import { describe, expect, it } from 'vitest';
import { excerptArgs } from '../../shell/bridge/cards';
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
  it('a rectangle has one box, no polygon, no quote', () => {
    const e = regionExcerpt(target, { page: 4, rect: { x: 0.1, y: 0.2, w: 0.3, h: 0.4 }, text: 'inside' }, 0, 'img.png', 'blue');
    expect(e.anchor).toEqual({ kind: 'pdf', page: 4, rects: [{ x: 0.1, y: 0.2, w: 0.3, h: 0.4 }] });
    expect(e).toMatchObject({ excerptText: 'inside', excerptImage: 'img.png', color: 'blue' });
  });

  it('a lasso at rotation 90 stores box and outline turned back', () => {
    const polygon = [{ x: 0.1, y: 0.2 }, { x: 0.4, y: 0.2 }, { x: 0.1, y: 0.6 }];
    const e = regionExcerpt(target, { page: 1, rect: { x: 0.1, y: 0.2, w: 0.3, h: 0.4 }, polygon, text: '' }, 90, 'a.png', 'green');
    expect(e.anchor).toEqual({
      kind: 'pdf',
      page: 1,
      rects: [{ x: 0.2, y: 0.6, w: 0.4, h: 0.3 }],
      polygon: [{ x: 0.2, y: 0.9 }, { x: 0.2, y: 0.6 }, { x: 0.6, y: 0.9 }],
    });
  });

  it('sends no excerpt text for a region without text', () => {
    const e = regionExcerpt(target, { page: 1, rect: { x: 0, y: 0, w: 0.5, h: 0.5 }, text: '  ' }, 0, 'a.png', 'yellow');
    expect('excerptText' in excerptArgs(e)).toBe(false);
    expect('excerptText' in e).toBe(false);
  });
});
