import { describe, expect, it } from 'vitest';
import { makeCard } from '../../../testSupport/cards';
import { annotationChanges, cardsAtCfi, highlightCfis, highlightColor } from './highlights';

const epub = (id: string, cfi: string, color = 'yellow') =>
  makeCard({ id, color, anchor: JSON.stringify({ kind: 'epub', cfi, quote: { exact: id } }) });

const A = 'epubcfi(/6/4!/4/2,/1:0,/1:5)';
const B = 'epubcfi(/6/6!/4/10,/1:3,/1:9)';
const cards = [
  epub('c1', A, 'green'),
  makeCard({ id: 'pdf', anchor: JSON.stringify({ kind: 'pdf', page: 2, rects: [] }) }),
  epub('c2', B, 'mauve'),
  epub('c3', A, 'blue'),
  makeCard({ id: 'broken', anchor: '{not json' }),
  makeCard({ id: 'note', anchor: null }),
];

describe('EPUB highlights', () => {
  it('paints each EPUB location once, in card order, and nothing for other anchors', () => {
    expect(highlightCfis(cards)).toEqual([A, B]);
  });

  it('offers every card of a shared highlight, the first giving its colour', () => {
    expect(cardsAtCfi(cards, A).map((c) => c.id)).toEqual(['c1', 'c3']);
    expect(highlightColor(cards, A)).toBe('#A8D8A0');
  });

  it.each([
    ['an unknown colour', B, '#F9E27D'],
    ['a location without a card', 'epubcfi(/6/8!/4/2)', '#F9E27D'],
  ])('paints %s yellow', (_name, cfi, want) => {
    expect(highlightColor(cards, cfi)).toBe(want);
  });

  it('re-adds every wanted location and deletes those no longer wanted', () => {
    expect(annotationChanges(new Set([A, 'old']), [A, B])).toEqual({ add: [A, B], remove: ['old'] });
  });
});
