import { describe, expect, it } from 'vitest';
import type { Card, ContentHit, SearchHit } from '../../shell/bridge/types';
import { documentRecord } from '../../testSupport/documents';
import { cardHitsShown, countBadge, groupByDocument, markedWords, noPageMatches, pageHitsShown, sourceCounts } from './results';

const pageHit = (documentId: string, page: number): ContentHit => ({ documentId, title: `T ${documentId}`, page, snippet: '' });
const cardHit = (id: string, notebookId: string): SearchHit => ({ card: { id, notebookId } as Card, snippet: '' });

describe('page hits', () => {
  const hits = Array.from({ length: 51 }, (_, i) => pageHit(i % 3 === 0 ? 'a' : 'b', i + 1));

  it('51 hits show 50 with a plus', () => {
    const shown = pageHitsShown(hits, null);
    expect(shown.hits).toHaveLength(50);
    expect(countBadge(shown)).toBe('(50+)');
  });

  it('the source filter applies after the cut and keeps the plus', () => {
    const shown = pageHitsShown(hits, 'a');
    // pages 1, 4, ..., 49 of the first 50; page 52 would be the 51st hit and is cut
    expect(shown.hits.map((h) => h.page)).toEqual(Array.from({ length: 17 }, (_, i) => 3 * i + 1));
    expect(countBadge(shown)).toBe('(17+)');
  });

  it('50 hits show no plus', () => {
    expect(countBadge(pageHitsShown(hits.slice(0, 50), null))).toBe('(50)');
  });

  it('groups by document in order of first appearance, keeping rank order inside', () => {
    const groups = groupByDocument([pageHit('b', 9), pageHit('a', 2), pageHit('b', 1), pageHit('a', 7)]);
    expect(groups.map((g) => [g.documentId, g.hits.map((h) => h.page)])).toEqual([
      ['b', [9, 1]],
      ['a', [2, 7]],
    ]);
  });
});

describe('card hits', () => {
  it('31 hits show 30 with a plus; the notebook filter works on those 30', () => {
    const hits = Array.from({ length: 31 }, (_, i) => cardHit(`c${i}`, i === 30 ? 'n2' : i < 2 ? 'n2' : 'n1'));
    expect(countBadge(cardHitsShown(hits, null))).toBe('(30+)');
    expect(cardHitsShown(hits, 'n2').hits.map((h) => h.card.id)).toEqual(['c0', 'c1']);
  });
});

describe('empty documents panel', () => {
  it.each([
    {
      name: 'with unindexed documents names both counts',
      docs: [documentRecord({ id: 'a', contentIndexedAt: 1 }), documentRecord({ id: 'b' }), documentRecord({ id: 'c' })],
      want: 'No matches in 1 indexed sources. 2 sources are not indexed yet.',
    },
    {
      name: 'everything indexed',
      docs: [documentRecord({ id: 'a', contentIndexedAt: 1 })],
      want: 'No matches in indexed document text',
    },
  ])('$name', ({ docs, want }) => {
    expect(noPageMatches(sourceCounts(docs))).toBe(want);
  });
});

describe('the words a page hit found', () => {
  it.each([
    { snippet: 'loading [mark]hyphenation[/mark] patterns', want: 'hyphenation' },
    { snippet: '…for [mark]deep[/mark] [mark]work[/mark] and [mark]deep[/mark]…', want: 'deep work' },
    { snippet: '[mark]Kernel[/mark] then [mark]modes[/mark]', want: 'Kernel' },
    { snippet: 'nothing marked here', want: '' },
    { snippet: '[mark] [/mark] empty mark', want: '' },
  ])('$snippet', ({ snippet, want }) => {
    expect(markedWords(snippet)).toBe(want);
  });
});
