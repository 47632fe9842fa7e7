import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PdfOutlineItem } from '../../indexing/model/outline';
import { type IpcHandler, type SentCall, fakeIpcFetch } from '../../testSupport/fakeIpc';
import { usePdfDocument } from './usePdfDocument';

const book = vi.hoisted(() => ({
  outline: null as PdfOutlineItem[] | null,
  pages: 3,
  // Settled by a test to fail a later read of the file.
  fail: (() => {}) as (error: Error) => void,
  destroyed: 0,
  // The engine's outline reads and page look-ups, across openings.
  outlineReads: 0,
  lookups: 0,
  outlineError: null as Error | null,
  // Set by a test to keep the file opening.
  opening: null as Promise<void> | null,
}));

vi.mock('../../books/openPdf', () => ({
  rejectOnFailure: (failed: Promise<Error>) =>
    failed.then((error) => {
      throw error;
    }),
  openPdf: async () => {
    if (book.opening) await book.opening;
    return {
    failed: new Promise<Error>((resolve) => (book.fail = resolve)),
    pdf: {
      numPages: book.pages,
      getOutline: async () => {
        book.outlineReads += 1;
        if (book.outlineError) throw book.outlineError;
        return book.outline;
      },
      getDestination: async () => null,
      getPageIndex: async (ref: { num: number }) => {
        book.lookups += 1;
        return ref.num;
      },
    },
    task: {
      destroy: async () => {
        book.destroyed += 1;
      },
    },
    };
  },
  // The engine's text of a page, unless the kept texts hold it.
  pdfPageText: async (_pdf: unknown, page: number, _cache: unknown, stored?: () => Promise<ReadonlyMap<number, string>>) =>
    (await stored?.())?.get(page) ?? (page === 99 ? new Promise(() => {}) : `text of ${page}`),
  storedPageTexts: (read: () => Promise<{ page: number; text: string }[]>) => {
    let pages: Promise<ReadonlyMap<number, string>> | null = null;
    return () => (pages ??= read().then((list) => new Map(list.map((p) => [p.page, p.text]))));
  },
}));

let sent: SentCall[];
let handlers: Record<string, IpcHandler>;
const ok = (value: unknown) => () => ({ status: 200, value });
const sentOf = (command: string) => sent.filter((s) => s.command === command).map((s) => s.args);

function open(client = new QueryClient({ defaultOptions: { queries: { retry: false } } })) {
  const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
  return renderHook(() => usePdfDocument({ id: 'd1', filePath: '/books/d1.pdf' }), { wrapper });
}

beforeEach(() => {
  sent = [];
  book.opening = null;
  book.outlineReads = 0;
  book.lookups = 0;
  localStorage.clear();
  handlers = {
    set_document_chapters: ok(null),
    is_document_indexed: ok(false),
    index_document_content: ok(null),
    document_page_texts: ok([]),
  };
  vi.stubGlobal('fetch', fakeIpcFetch(sent, handlers));
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('opening a PDF in the reader', () => {
  it.each([
    { name: 'without an outline: an empty chapter list clears earlier ones', outline: null, chapters: [], headings: [undefined, undefined, undefined] },
    {
      name: 'with an outline: its chapters',
      outline: [
        { title: 'One', dest: [{ num: 0 }], items: [] },
        { title: 'Two', dest: [{ num: 1 }], items: [] },
      ],
      chapters: [
        { title: 'One', unitStart: 1 },
        { title: 'Two', unitStart: 2 },
      ],
      headings: ['One', 'Two', 'Two'],
    },
  ])('$name, and the page texts of a book not yet indexed', async ({ outline, chapters, headings }) => {
    book.outline = outline;
    const { result } = open();
    await waitFor(() => expect(sentOf('index_document_content')).toHaveLength(1));
    expect(sentOf('set_document_chapters')).toEqual([{ documentId: 'd1', chapters, unitCount: 3 }]);
    const [{ pages }] = sentOf('index_document_content') as [{ pages: { page: number; text: string; heading?: string }[] }];
    expect(pages.map((p) => [p.page, p.text, p.heading])).toEqual(headings.map((h, i) => [i + 1, `text of ${i + 1}`, h]));
    expect(result.current.outline.map((e) => e.label)).toEqual(chapters.map((c) => c.title));
  });

  it('reads the outline once an opening, for the contents, the chapters and the indexing, and not again when the book is opened again', async () => {
    book.outline = [
      { title: 'One', dest: [{ num: 0 }], items: [{ title: 'One.a', dest: [{ num: 1 }], items: [] }] },
      { title: 'Two', dest: [{ num: 2 }], items: [] },
    ];
    const first = open();
    await waitFor(() => expect(sentOf('index_document_content')).toHaveLength(1));
    expect([book.outlineReads, book.lookups]).toEqual([1, 3]);
    first.unmount();
    handlers.is_document_indexed = ok(true);
    const again = open();
    await waitFor(() => expect(sentOf('set_document_chapters')).toHaveLength(2));
    await waitFor(() => expect(again.result.current.outline.map((e) => `${e.label}/${e.page}/${e.depth}`)).toEqual(['One/1/0', 'One.a/2/1', 'Two/3/0']));
    expect(sentOf('set_document_chapters')[1]).toEqual(sentOf('set_document_chapters')[0]);
    expect([book.outlineReads, book.lookups]).toEqual([1, 3]);
  });

  it('the library and page searches are fetched again once the texts are stored', async () => {
    book.outline = null;
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    client.setQueryData(['documents', 'list'], []);
    client.setQueryData(['search-content', 'quokka'], []);
    let stored = false;
    handlers.index_document_content = () => ((stored = true), { status: 200, value: null });
    open(client);
    await waitFor(() => expect(client.getQueryState(['documents', 'list'])?.isInvalidated).toBe(true));
    expect(stored).toBe(true);
    expect(client.getQueryState(['search-content', 'quokka'])?.isInvalidated).toBe(true);
  });

  it('a read of the file that fails later shows the failure, drops the document and fails the page texts still waiting', async () => {
    book.outline = null;
    handlers.is_document_indexed = ok(true);
    book.destroyed = 0;
    const { result } = open();
    await waitFor(() => expect(result.current.state.kind).toBe('open'));
    const waiting = result.current.pageText(99);
    book.fail(new Error('could not load /asset/d1.pdf: HTTP 500'));
    await expect(waiting).rejects.toThrow('HTTP 500');
    await waitFor(() => expect(result.current.state).toEqual({ kind: 'failed', error: 'could not load /asset/d1.pdf: HTTP 500' }));
    expect(book.destroyed).toBe(1);
  });

  it('an outline that cannot be read is logged and leaves the contents empty', async () => {
    book.outline = null;
    handlers.is_document_indexed = ok(true);
    const broken = new Error('bad outline');
    book.outlineError = broken;
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    try {
      const { result } = open();
      await waitFor(() => expect(warn).toHaveBeenCalledWith('pdf outline could not be read', broken));
      expect(result.current.outline).toEqual([]);
    } finally {
      book.outlineError = null;
      warn.mockRestore();
    }
  });

  it('an indexed book takes the page texts the core keeps, asked for once as it opens', async () => {
    book.outline = null;
    handlers.is_document_indexed = ok(true);
    handlers.document_page_texts = ok([
      { page: 1, text: 'kept one' },
      { page: 3, text: 'kept three' },
    ]);
    const { result } = open();
    await waitFor(() => expect(sentOf('document_page_texts')).toEqual([{ documentId: 'd1' }]));
    const texts = await Promise.all([1, 2, 3].map((page) => result.current.pageText(page)));
    expect(texts).toEqual(['kept one', 'text of 2', 'kept three']);
    expect(sentOf('document_page_texts')).toHaveLength(1);
  });

  it('asks for the kept page texts while the file is still opening', async () => {
    book.opening = new Promise(() => {});
    const { result } = open();
    await waitFor(() => expect(sentOf('document_page_texts')).toEqual([{ documentId: 'd1' }]));
    expect(result.current.state.kind).toBe('opening');
  });

  it('an indexed book declares its chapters and sends no text', async () => {
    book.outline = null;
    handlers.is_document_indexed = ok(true);
    open();
    await waitFor(() => expect(sentOf('set_document_chapters')).toHaveLength(1));
    await waitFor(() => expect(sentOf('is_document_indexed')).toHaveLength(1));
    await new Promise((r) => setTimeout(r, 20));
    expect(sentOf('index_document_content')).toEqual([]);
  });
});
