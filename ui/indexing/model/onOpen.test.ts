import { describe, expect, it } from 'vitest';
import type { PageText } from '../../shell/bridge/types';
import { type OnOpenDeps, type OpenPdf, declarePdfChapters, indexEpubIfNeeded, indexPdfIfNeeded } from './onOpen';
import type { PdfOutlineItem } from './outline';

function recorder(indexed: boolean, fail: Partial<Record<'declare' | 'index' | 'ask', boolean>> = {}) {
  const calls: unknown[] = [];
  const warnings: string[] = [];
  const deps: OnOpenDeps = {
    isDocumentIndexed: async () => {
      if (fail.ask) throw new Error('no');
      return indexed;
    },
    indexDocumentContent: async (id, pages) => {
      if (fail.index) throw new Error('no');
      calls.push(['index', id, pages.map((p) => p.page)]);
    },
    declareChapters: async (id, chapters, unitCount) => {
      if (fail.declare) throw new Error('no');
      calls.push(['chapters', id, chapters, unitCount]);
    },
    warn: (message) => warnings.push(message),
  };
  return { deps, calls, warnings };
}

const outline: PdfOutlineItem[] = [
  { title: 'One', dest: [{ num: 0 }], items: [] },
  { title: 'Two', dest: [{ num: 2 }], items: [] },
];

function openPdf(items: PdfOutlineItem[] | null, current: () => boolean = () => true): OpenPdf {
  return {
    documentId: 'd',
    pdf: { numPages: 3, getOutline: async () => items, getDestination: async () => null, getPageIndex: async (r) => (r as { num: number }).num },
    textOf: async (p) => `t${p}`,
    isCurrent: current,
  };
}

async function openBoth(open: OpenPdf, deps: OnOpenDeps) {
  await Promise.all([declarePdfChapters(open, deps), indexPdfIfNeeded(open, deps)]);
}

describe('PDF opening', () => {
  it('declares the chapters and, when not indexed, sends every page', async () => {
    const { deps, calls, warnings } = recorder(false);
    await openBoth(openPdf(outline), deps);
    expect(calls).toEqual([
      ['chapters', 'd', [{ title: 'One', unitStart: 1 }, { title: 'Two', unitStart: 3 }], 3],
      ['index', 'd', [1, 2, 3]],
    ]);
    expect(warnings).toEqual([]);
  });

  it('an indexed PDF still declares its chapters (none without an outline) and sends no text', async () => {
    const { deps, calls } = recorder(true);
    await openBoth(openPdf(null), deps);
    expect(calls).toEqual([['chapters', 'd', [], 3]]);
  });

  it('a reader closed meanwhile sends nothing', async () => {
    const { deps, calls } = recorder(false);
    await openBoth(openPdf(outline, () => false), deps);
    expect(calls).toEqual([]);
  });

  it.each([
    { name: 'chapters refused', fail: { declare: true }, want: ['Could not record chapters'] },
    { name: 'indexing refused', fail: { index: true }, want: ['content indexing failed'] },
    { name: 'the indexed check fails', fail: { ask: true }, want: ['content indexing failed'] },
  ])('$name: only a warning', async ({ fail, want }) => {
    const { deps, warnings } = recorder(false, fail);
    await openBoth(openPdf(outline), deps);
    expect(warnings).toEqual(want);
  });
});

describe('EPUB opening', () => {
  const pages: PageText[] = [{ page: 2, text: 'x', chapterStart: false }];
  it.each([
    { name: 'not indexed: sends the sections', indexed: false, extracted: pages, want: [['index', 'd', [2]]] },
    { name: 'indexed: sends nothing', indexed: true, extracted: pages, want: [] },
    { name: 'no text at all: sends nothing, so it stays unindexed', indexed: false, extracted: [], want: [] },
  ])('$name', async ({ indexed, extracted, want }) => {
    const { deps, calls } = recorder(indexed);
    await indexEpubIfNeeded('d', () => extracted, deps);
    expect(calls).toEqual(want);
  });

  it('a failed extraction only warns', async () => {
    const { deps, warnings } = recorder(false);
    await indexEpubIfNeeded('d', () => Promise.reject(new Error('bad book')), deps);
    expect(warnings).toEqual(['content indexing failed']);
  });
});
