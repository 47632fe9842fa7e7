// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { documentRecord } from '../../testSupport/documents';
import type { Document, PageText } from '../../shell/bridge/types';
import { type BackgroundDeps, type EpubSection, indexSourceInBackground, indexUnindexed, bulkRunNotice } from './background';
import type { PdfOutlineItem } from './outline';

const parse = (html: string) => new DOMParser().parseFromString(html, 'text/html');

function deps(over: Partial<BackgroundDeps> = {}) {
  const sent: { id: string; pages: PageText[] }[] = [];
  const closed: string[] = [];
  const outline: PdfOutlineItem[] = [{ title: 'Start', dest: [{ num: 1 }], items: [] }];
  const base: BackgroundDeps = {
    openPdf: async () => ({
      pdf: {
        numPages: 3,
        getOutline: async () => outline,
        getDestination: async () => null,
        getPageIndex: async (r) => (r as { num: number }).num,
      },
      textOf: async (p) => `page ${p}`,
      close: async () => void closed.push('pdf'),
    }),
    openEpub: async () => ({
      sections: [
        { createDocument: async () => parse('<body><h1>One</h1>\n<p>a</p></body>') },
        {},
        { createDocument: async () => parse('<body> </body>') },
        { createDocument: async () => parse('<body><p>three</p></body>') },
      ],
      destroy: () => void closed.push('epub'),
    }),
    fetchFile: async () => new Response('zip bytes'),
    indexDocumentContent: async (id, pages) => void sent.push({ id, pages }),
    ...over,
  };
  return { base, sent, closed };
}

const pdfDoc = documentRecord({ id: 'p', kind: 'pdf', title: 'A PDF' });
const epubDoc = documentRecord({ id: 'e', kind: 'epub', title: 'An EPUB', fileName: 'book.epub' });

describe('indexSourceInBackground', () => {
  it('sends every page of a PDF with the outline headings and closes the task', async () => {
    const { base, sent, closed } = deps();
    await indexSourceInBackground(pdfDoc, new AbortController().signal, base);
    expect(sent).toEqual([
      {
        id: 'p',
        pages: [
          { page: 1, text: 'page 1', chapterStart: false },
          { page: 2, text: 'page 2', heading: 'Start', chapterStart: true },
          { page: 3, text: 'page 3', heading: 'Start', chapterStart: false },
        ],
      },
    ]);
    expect(closed).toEqual(['pdf']);
  });

  it('closes the PDF when extraction fails', async () => {
    const { base, sent, closed } = deps();
    const opened = await base.openPdf('x');
    const failing: BackgroundDeps = {
      ...base,
      openPdf: async () => ({ ...opened, textOf: async () => Promise.reject(new Error('bad page')) }),
    };
    await expect(indexSourceInBackground(pdfDoc, new AbortController().signal, failing)).rejects.toThrow('bad page');
    expect(sent).toEqual([]);
    expect(closed).toEqual(['pdf']);
  });

  it('ends with the error of a failed read of the file while a page waits for its bytes, and closes the PDF', async () => {
    const { base, sent, closed } = deps();
    const opened = await base.openPdf('x');
    const failed = Promise.resolve(new Error('could not load the range: HTTP 404'));
    const waiting: BackgroundDeps = { ...base, openPdf: async () => ({ ...opened, textOf: () => new Promise<string>(() => {}), failed }) };
    await expect(indexSourceInBackground(pdfDoc, new AbortController().signal, waiting)).rejects.toThrow('HTTP 404');
    expect(sent).toEqual([]);
    expect(closed).toEqual(['pdf']);
  });

  it('sends the EPUB sections with text, numbered by spine position, and destroys the book', async () => {
    const { base, sent, closed } = deps();
    const openEpub = vi.fn(base.openEpub);
    await indexSourceInBackground(epubDoc, new AbortController().signal, { ...base, openEpub });
    expect(openEpub.mock.calls[0]?.[1]).toBe('book.epub');
    expect(sent).toEqual([
      {
        id: 'e',
        pages: [
          { page: 1, text: 'One a', heading: 'One', chapterStart: true },
          { page: 4, text: 'three', chapterStart: false },
        ],
      },
    ]);
    expect(closed).toEqual(['epub']);
  });

  it('a section that fails fails the whole EPUB', async () => {
    const sections: EpubSection[] = [
      { createDocument: async () => parse('<body>fine</body>') },
      { createDocument: async () => Promise.reject(new Error('broken section')) },
    ];
    const { base, sent, closed } = deps({ openEpub: async () => ({ sections, destroy: () => void closed.push('epub') }) });
    await expect(indexSourceInBackground(epubDoc, new AbortController().signal, base)).rejects.toThrow('broken section');
    expect(sent).toEqual([]);
    expect(closed).toEqual(['epub']);
  });

  it('an unreadable EPUB file fails with its title', async () => {
    const { base } = deps({ fetchFile: async () => new Response('', { status: 404 }) });
    await expect(indexSourceInBackground(epubDoc, new AbortController().signal, base)).rejects.toThrow('Could not read An EPUB');
  });

  it('an abort during extraction sends nothing', async () => {
    const controller = new AbortController();
    const { base, sent, closed } = deps();
    const opened = await base.openPdf('x');
    const aborting: BackgroundDeps = {
      ...base,
      openPdf: async () => ({ ...opened, textOf: async (p) => (controller.abort(), `page ${p}`) }),
    };
    await expect(indexSourceInBackground(pdfDoc, controller.signal, aborting)).rejects.toThrow();
    expect(sent).toEqual([]);
    expect(closed).toEqual(['pdf']);
  });
});

describe('indexUnindexed', () => {
  const docs: Document[] = [
    documentRecord({ id: 'a', title: 'A', contentIndexedAt: null }),
    documentRecord({ id: 'b', title: 'B', contentIndexedAt: 5 }),
    documentRecord({ id: 'c', title: 'C', contentIndexedAt: null }),
    documentRecord({ id: 'd', title: 'D', contentIndexedAt: null }),
  ];

  it('runs over the unindexed sources in order, reports a failure and goes on', async () => {
    const progress: string[] = [];
    const warnings: string[] = [];
    const done: string[] = [];
    const failures = await indexUnindexed(docs, new AbortController().signal, {
      indexOne: async (doc) => {
        if (doc.id === 'c') throw new Error('no');
        done.push(doc.id);
      },
      onProgress: (p) => progress.push(`${p.complete}/${p.total} ${p.current}`),
      warn: (m) => warnings.push(m),
    });
    expect(failures).toBe(1);
    expect(done).toEqual(['a', 'd']);
    expect(warnings).toEqual(['Could not index C']);
    expect(progress).toEqual(['0/3 A', '0/3 A', '1/3 A', '1/3 C', '2/3 C', '2/3 D', '3/3 D']);
  });

  it('stops silently once aborted: no further source starts and no failure is counted', async () => {
    const controller = new AbortController();
    const started: string[] = [];
    const warn = vi.fn();
    const result = await indexUnindexed(docs, controller.signal, {
      indexOne: async (doc, signal) => {
        started.push(doc.id);
        controller.abort();
        signal.throwIfAborted();
      },
      onProgress: () => {},
      warn,
    });
    expect(result).toBeNull();
    expect(started).toEqual(['a']);
    expect(warn).not.toHaveBeenCalled();
  });
});

describe('bulkRunNotice', () => {
  it.each([
    { failures: 0, want: { kind: 'success', text: 'All sources are searchable' } },
    { failures: 1, want: { kind: 'warning', text: 'Indexed with 1 source failure' } },
    { failures: 3, want: { kind: 'warning', text: 'Indexed with 3 source failures' } },
  ])('$failures failures', ({ failures, want }) => {
    expect(bulkRunNotice(failures)).toEqual(want);
  });
});
