import { describe, expect, it } from 'vitest';
import { barHeight, excerptCue, forecastBars, forecastSummary, scopeLabel, sourceLine } from './display';

describe('scopeLabel', () => {
  const notebooks = [{ id: 'nb', title: 'Biology' }];
  const decks = [{ tagId: 't1', name: 'cells', dueCount: 3 }];
  it.each([
    ['a known tag', { notebookId: null, tagId: 't1' }, '#cells'],
    ['a missing tag', { notebookId: null, tagId: 'gone' }, '#tag'],
    ['a known notebook', { notebookId: 'nb', tagId: null }, 'Biology'],
    ['a missing notebook', { notebookId: 'x', tagId: null }, 'Notebook'],
    ['everything', { notebookId: null, tagId: null }, 'All notebooks'],
  ])('%s', (_name, scope, want) => {
    expect(scopeLabel(scope, notebooks, decks)).toBe(want);
  });
});

describe('sourceLine', () => {
  const docs = [{ id: 'd', title: 'Cell Biology' }];
  it.each([
    ['a pdf page', { documentId: 'd', anchor: '{"kind":"pdf","page":12}' }, 'Cell Biology · p. 12'],
    ['an epub label', { documentId: 'd', anchor: '{"kind":"epub","cfi":"x","label":"Chapter 2"}' }, 'Cell Biology · Chapter 2'],
    ['an epub without label', { documentId: 'd', anchor: '{"kind":"epub","cfi":"x"}' }, 'Cell Biology'],
    ['a broken anchor', { documentId: 'd', anchor: '{' }, 'Cell Biology'],
    ['an unknown document', { documentId: 'e', anchor: null }, null],
    ['no document', { documentId: null, anchor: null }, null],
  ])('%s', (_name, card, want) => {
    expect(sourceLine(card, docs)).toBe(want);
  });

  it('shortens a long title', () => {
    const title = 'word '.repeat(30).trim();
    expect(sourceLine({ documentId: 'd', anchor: null }, [{ id: 'd', title }])!.length).toBeLessThanOrEqual(65);
  });
});

describe('excerptCue', () => {
  it.each([
    ['empty', '   ', null],
    ['a long first sentence', 'Mitochondria make most of the energy. The rest comes from elsewhere.', 'Mitochondria make most of the energy. …'],
    ['a short first sentence', 'It works. Then the cell divides into two identical halves with the same genes inside.', 'It works. Then the cell divides into two identical halves with the same genes …'],
    ['the whole text', '  Cells   divide by   mitosis. ', 'Cells divide by mitosis.'],
    ['no sentence end', 'one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen', 'one two three four five six seven eight nine ten eleven twelve thirteen fourteen …'],
    ['a decimal point', 'Pi is 3.14 or so and more words follow here', 'Pi is 3.14 or so and more words follow here'],
  ])('%s', (_name, text, want) => {
    expect(excerptCue(text)).toBe(want);
  });
});

describe('forecast', () => {
  // A Wednesday.
  const today = new Date(2025, 0, 15, 18);
  it('labels today and the next six weekdays with shares of the busiest day', () => {
    const bars = forecastBars([2, 4, 0, 1, 0, 0, 3], today);
    expect(bars.map((b) => b.label)).toEqual(['Today', 'Thu', 'Fri', 'Sat', 'Sun', 'Mon', 'Tue']);
    expect(bars.map((b) => b.ratio)).toEqual([0.5, 1, 0, 0.25, 0, 0, 0.75]);
    expect(forecastSummary([2, 4, 0, 1, 0, 0, 3])).toBe('4 due tomorrow · 10 over the next 7 days');
  });

  it('draws seven 6-pixel bars for an empty week', () => {
    const bars = forecastBars([0, 0, 0, 0, 0, 0, 0], today);
    expect(bars.map((b) => barHeight(b.ratio))).toEqual([6, 6, 6, 6, 6, 6, 6]);
    expect(forecastSummary([0, 0, 0, 0, 0, 0, 0])).toBe('Nothing scheduled this week');
    expect(forecastSummary([3])).toBe('0 due tomorrow · 3 over the next 7 days');
  });
});
