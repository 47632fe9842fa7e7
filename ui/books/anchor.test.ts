import { describe, expect, it } from 'vitest';
import {
  anchorLocationLabel,
  anchorPage,
  anchorText,
  epubAnchor,
  epubPosition,
  parseAnchor,
  pdfAreaAnchor,
  pdfHighlightPolygon,
  pdfHighlightRects,
  pdfJumpTarget,
  pdfPosition,
  pdfRestoreTarget,
  pdfSelectionAnchor,
  readAnchor,
  readReadingPosition,
  shownPoint,
  shownRect,
  storedPoint,
  storedRect,
  turnRect,
} from './anchor';

const box = { x: 0.1, y: 0.2, w: 0.3, h: 0.4 };

describe('anchor builders write keys in order and leave out empty optional keys', () => {
  const cases = [
    {
      name: 'selection from page 4 to page 6, empty page 7 left out, pages sorted',
      value: pdfSelectionAnchor(4, [box], '  quoted text \n', [
        { page: 7, rects: [] },
        { page: 6, rects: [{ x: 0, y: 0, w: 1, h: 0.1 }] },
        { page: 5, rects: [box] },
      ]),
      want:
        '{"kind":"pdf","page":4,"rects":[{"x":0.1,"y":0.2,"w":0.3,"h":0.4}],"quote":{"exact":"quoted text"},' +
        '"continues":[{"page":5,"rects":[{"x":0.1,"y":0.2,"w":0.3,"h":0.4}]},{"page":6,"rects":[{"x":0,"y":0,"w":1,"h":0.1}]}]}',
    },
    {
      name: 'selection on one page has no continues key',
      value: pdfSelectionAnchor(2, [box], 'a'),
      want: '{"kind":"pdf","page":2,"rects":[{"x":0.1,"y":0.2,"w":0.3,"h":0.4}],"quote":{"exact":"a"}}',
    },
    {
      name: 'rectangle capture: one box, no polygon, no quote',
      value: pdfAreaAnchor(3, box),
      want: '{"kind":"pdf","page":3,"rects":[{"x":0.1,"y":0.2,"w":0.3,"h":0.4}]}',
    },
    {
      name: 'lasso capture: bounding box and outline',
      value: pdfAreaAnchor(3, box, [
        { x: 0.1, y: 0.2 },
        { x: 0.4, y: 0.2 },
        { x: 0.2, y: 0.6 },
      ]),
      want:
        '{"kind":"pdf","page":3,"rects":[{"x":0.1,"y":0.2,"w":0.3,"h":0.4}],' +
        '"polygon":[{"x":0.1,"y":0.2},{"x":0.4,"y":0.2},{"x":0.2,"y":0.6}]}',
    },
    {
      name: 'EPUB with a label, trimmed',
      value: epubAnchor('epubcfi(/6/4!/4/2,/1:0,/1:5)', ' words ', '  Chapter 2 '),
      want: '{"kind":"epub","cfi":"epubcfi(/6/4!/4/2,/1:0,/1:5)","label":"Chapter 2","quote":{"exact":"words"}}',
    },
    {
      name: 'EPUB with a blank label has no label key',
      value: epubAnchor('epubcfi(/6/2)', 'w', '   '),
      want: '{"kind":"epub","cfi":"epubcfi(/6/2)","quote":{"exact":"w"}}',
    },
    { name: 'PDF position', value: pdfPosition(7, 0.5), want: '{"kind":"pdf","page":7,"offset":0.5}' },
    {
      name: 'EPUB position',
      value: epubPosition('epubcfi(/6/8)', 0.25),
      want: '{"kind":"epub","cfi":"epubcfi(/6/8)","fraction":0.25}',
    },
  ];
  it.each(cases)('$name', ({ value, want }) => {
    expect(anchorText(value)).toBe(want);
  });
});

describe('turning PDF coordinates', () => {
  const close = (a: Record<string, number>, b: Record<string, number>) => {
    for (const k of Object.keys(b)) expect(a[k]).toBeCloseTo(b[k]!, 12);
  };
  const cases = [
    { t: 0, want: { x: 0.1, y: 0.2, w: 0.3, h: 0.4 } },
    { t: 90, want: { x: 0.4, y: 0.1, w: 0.4, h: 0.3 } },
    { t: 180, want: { x: 0.6, y: 0.4, w: 0.3, h: 0.4 } },
    { t: 270, want: { x: 0.2, y: 0.6, w: 0.4, h: 0.3 } },
  ];
  it.each(cases)('box turned by $t', ({ t, want }) => {
    close({ ...turnRect(box, t) }, want);
  });

  it('a box shown at 90 is stored turned back, and shown again at 90 comes back', () => {
    const stored = storedRect(box, 90);
    close({ ...stored }, { x: 0.2, y: 0.6, w: 0.4, h: 0.3 });
    close({ ...shownRect(stored, 90) }, box);
    close({ ...shownRect(stored, 0) }, { x: 0.2, y: 0.6, w: 0.4, h: 0.3 });
  });

  it.each([0, 90, 180, 270])('a point round-trips through rotation %i', (r) => {
    const p = { x: 0.15, y: 0.7 };
    close({ ...shownPoint(storedPoint(p, r), r) }, p);
  });
});

describe('readAnchor checks every field', () => {
  const cases = [
    { name: 'absent', anchor: null, want: null },
    { name: 'empty', anchor: '', want: null },
    { name: 'not JSON', anchor: '{kind: pdf', want: null },
    { name: 'JSON but not an object', anchor: '[1,2]', want: null },
    { name: 'unknown kind', anchor: '{"kind":"djvu","page":1}', want: null },
    { name: 'page as text', anchor: '{"kind":"pdf","page":"3","rects":[]}', want: null },
    { name: 'page overflowing to infinity', anchor: '{"kind":"pdf","page":1e999,"rects":[]}', want: null },
    { name: 'page 0', anchor: '{"kind":"pdf","page":0,"rects":[]}', want: null },
    {
      name: 'rects not a list: none; malformed boxes dropped; polygon under three points dropped',
      anchor:
        '{"kind":"pdf","page":2,"rects":{"x":1},"continues":[{"page":3,"rects":[{"x":0,"y":"1","w":1,"h":1},' +
        '{"x":0,"y":0.5,"w":1,"h":0.1}]},{"page":"4"}],"polygon":[{"x":0,"y":0},{"x":1,"y":1}],"quote":{"exact":3}}',
      want: { kind: 'pdf', page: 2, rects: [], continues: [{ page: 3, rects: [{ x: 0, y: 0.5, w: 1, h: 0.1 }] }] },
    },
    { name: 'EPUB without cfi', anchor: '{"kind":"epub","quote":{"exact":"a"}}', want: null },
    { name: 'EPUB cfi as number', anchor: '{"kind":"epub","cfi":5}', want: null },
    {
      name: 'EPUB with a label of the wrong type',
      anchor: '{"kind":"epub","cfi":"epubcfi(/6/2)","label":7,"quote":{"exact":"a"}}',
      want: { kind: 'epub', cfi: 'epubcfi(/6/2)', quote: { exact: 'a' } },
    },
  ];
  it.each(cases)('$name', ({ anchor, want }) => {
    expect(readAnchor({ anchor })).toEqual(want);
  });

  it('parseAnchor stays unchecked', () => {
    expect(parseAnchor({ anchor: '{"kind":"pdf","page":"x"}' })).toEqual({ kind: 'pdf', page: 'x' });
  });
});

describe('anchor consumers', () => {
  const selection = readAnchor({
    anchor: anchorText(
      pdfSelectionAnchor(4, [{ x: 0.1, y: 0.8, w: 0.5, h: 0.02 }], 'q', [{ page: 5, rects: [box] }]),
    ),
  });
  const lasso = readAnchor({
    anchor: anchorText(
      pdfAreaAnchor(2, box, [
        { x: 0.1, y: 0.2 },
        { x: 0.4, y: 0.2 },
        { x: 0.2, y: 0.6 },
      ]),
    ),
  });
  const noRects = readAnchor({ anchor: '{"kind":"pdf","page":9}' });
  const epub = readAnchor({ anchor: anchorText(epubAnchor('epubcfi(/6/2)', 'q')) });
  const labelled = readAnchor({ anchor: anchorText(epubAnchor('epubcfi(/6/2)', 'q', 'Part One')) });

  it('highlights per page: own page, continued pages, nothing elsewhere', () => {
    expect(pdfHighlightRects(selection, 4)).toHaveLength(1);
    expect(pdfHighlightRects(selection, 5)).toEqual([box]);
    expect(pdfHighlightRects(selection, 6)).toEqual([]);
    expect(pdfHighlightRects(epub, 4)).toEqual([]);
    expect(pdfHighlightPolygon(lasso, 2)).toHaveLength(3);
    expect(pdfHighlightPolygon(lasso, 3)).toBeNull();
  });

  const jumps = [
    { name: 'first box top', anchor: selection, want: { page: 4, y: 0.8 } },
    { name: 'no boxes: top of page', anchor: noRects, want: { page: 9, y: 0 } },
    { name: 'EPUB: no PDF jump', anchor: epub, want: null },
  ];
  it.each(jumps)('jump: $name', ({ anchor, want }) => {
    expect(pdfJumpTarget(anchor)).toEqual(want);
  });

  const labels = [
    { name: 'PDF', anchor: selection, want: 'p.4', page: 4 },
    { name: 'EPUB without contents entry', anchor: epub, want: 'EPUB', page: null },
    { name: 'EPUB with contents entry', anchor: labelled, want: 'Part One', page: null },
    { name: 'no anchor', anchor: null, want: 'note', page: null },
  ];
  it.each(labels)('location label: $name', ({ anchor, want, page }) => {
    expect(anchorLocationLabel(anchor)).toBe(want);
    expect(anchorPage(anchor)).toBe(page);
  });
});

describe('reading positions', () => {
  const cases = [
    { name: 'not JSON', text: 'page 7', want: null, restore: null },
    { name: 'absent', text: null, want: null, restore: null },
    { name: 'PDF page 1 opens at the top', text: '{"kind":"pdf","page":1,"offset":0.5}', want: pdfPosition(1, 0.5), restore: null },
    {
      name: 'PDF page 7 halfway',
      text: '{"kind":"pdf","page":7,"offset":0.5}',
      want: pdfPosition(7, 0.5),
      restore: { page: 7, offset: 0.5 },
    },
    {
      name: 'PDF offset missing or mistyped reads 0',
      text: '{"kind":"pdf","page":3,"offset":"0.5"}',
      want: pdfPosition(3, 0),
      restore: { page: 3, offset: 0 },
    },
    { name: 'PDF page as text', text: '{"kind":"pdf","page":"3"}', want: null, restore: null },
    { name: 'EPUB', text: '{"kind":"epub","cfi":"epubcfi(/6/4)","fraction":0.3}', want: epubPosition('epubcfi(/6/4)', 0.3), restore: null },
    { name: 'EPUB without cfi', text: '{"kind":"epub","fraction":0.3}', want: null, restore: null },
  ];
  it.each(cases)('$name', ({ text, want, restore }) => {
    const position = readReadingPosition(text);
    expect(position).toEqual(want);
    expect(pdfRestoreTarget(position)).toEqual(restore);
  });
});
