import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Document, ImportOutcome } from '../../shell/bridge/types';
import type { BookReaders, OpenPdfBook } from '../books/types';
import { fileNameTitleUpdate, runImportPipeline, runMetadataPass, unfinishedPdfs, type PipelineDeps } from './importPipeline';

const doc = (id: string, title: string, over: Partial<Document> = {}): Document => ({
  id,
  kind: 'pdf',
  title,
  authors: null,
  fileHash: id,
  fileName: `${title}.pdf`,
  pageCount: null,
  addedAt: 0,
  lastOpenedAt: null,
  readingPosition: null,
  contentIndexedAt: null,
  cardCount: 0,
  filePath: `/x/${id}.pdf`,
  coverPath: null,
  ...over,
});

const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47]);

function pdfBook(over: Partial<OpenPdfBook> = {}): OpenPdfBook {
  return { info: {}, pageCount: 4, renderCover: async () => PNG, close: vi.fn(async () => undefined), ...over };
}

function deps(outcomes: ImportOutcome[] = [], books: Partial<BookReaders> = {}) {
  return {
    importDocuments: vi.fn<PipelineDeps['importDocuments']>(async () => outcomes),
    listDocuments: vi.fn<PipelineDeps['listDocuments']>(async () => []),
    onProgress: vi.fn(),
    onDocumentDone: vi.fn<PipelineDeps['onDocumentDone']>(async () => undefined),
    updateDocumentMeta: vi.fn<PipelineDeps['updateDocumentMeta']>(async () => null),
    saveDocumentCover: vi.fn(async () => null),
    refresh: vi.fn(async () => undefined),
    notifyError: vi.fn(),
    notifyInfo: vi.fn(),
    afterPaint: vi.fn<PipelineDeps['afterPaint']>(async () => undefined),
    whenQuiet: vi.fn<PipelineDeps['whenQuiet']>(async () => undefined),
    books: {
      openPdf: vi.fn<BookReaders['openPdf']>(books.openPdf ?? (async () => pdfBook())),
    },
  } satisfies PipelineDeps;
}

afterEach(() => vi.restoreAllMocks());

describe('runImportPipeline', () => {
  it('calls no command when no file is a PDF or EPUB', async () => {
    const d = deps([]);
    expect((await runImportPipeline(['/a/notes.txt', '/a/pic.png'], d)).documents).toEqual([]);
    expect(d.notifyError).toHaveBeenCalledWith('Only PDF and EPUB files are supported');
    expect(d.importDocuments).not.toHaveBeenCalled();
  });

  it('imports only the books, reports duplicates and passes over the new ones', async () => {
    const fresh = doc('n', 'Deep Work (Ada Marsh)');
    const done = doc('o', 'Old (Some One)', { pageCount: 3, coverPath: '/c.png' });
    const d = deps([
      { document: fresh, duplicate: false },
      { document: done, duplicate: true },
    ]);
    const result = (await runImportPipeline(['/a/x.PDF', '/a/readme.txt', '/a/y.epub'], d)).documents;
    expect(d.importDocuments).toHaveBeenCalledWith(['/a/x.PDF', '/a/y.epub']);
    expect(result).toEqual([fresh]);
    expect(d.notifyInfo).toHaveBeenCalledWith('1 already in the library');
    await vi.waitFor(() => expect(d.refresh).toHaveBeenCalledTimes(2));
    expect(d.updateDocumentMeta.mock.calls).toEqual([
      [{ id: 'n', title: 'Deep Work', authors: 'Ada Marsh' }],
      [{ id: 'n', pageCount: 4 }],
    ]);
    expect(d.books.openPdf.mock.calls).toEqual([['/x/n.pdf']]);
    expect(d.saveDocumentCover.mock.calls).toEqual([['n', PNG]]);
  });

  it('still passes over a duplicate left without page count by a failed batch', async () => {
    const d = deps([{ document: doc('r', 'Raw [site.com]'), duplicate: true }]);
    expect((await runImportPipeline(['/a/r.pdf'], d)).documents).toEqual([]);
    await vi.waitFor(() => expect(d.updateDocumentMeta).toHaveBeenCalledWith({ id: 'r', title: 'Raw' }));
  });

  it('an EPUB duplicate without page count gets its file-name title again and nothing more', async () => {
    const epub = doc('e', 'Raw Book [site.com]', { kind: 'epub', filePath: '/x/e.epub' });
    const d = deps([{ document: epub, duplicate: true }]);
    expect((await runImportPipeline(['/a/e.epub'], d)).documents).toEqual([]);
    await vi.waitFor(() => expect(d.refresh).toHaveBeenCalledTimes(2));
    expect(d.updateDocumentMeta.mock.calls).toEqual([[{ id: 'e', title: 'Raw Book' }]]);
    expect(d.books.openPdf).not.toHaveBeenCalled();
    expect(d.saveDocumentCover).not.toHaveBeenCalled();
  });

  it('a batch that fails part-way refreshes, passes over what it stored, and hands back the error', async () => {
    const old = doc('o', 'Old', { pageCount: 3 });
    const stored = doc('n', 'deep_work [books.example.com]');
    const d = deps();
    d.listDocuments.mockResolvedValueOnce([old]).mockResolvedValueOnce([stored, old]);
    const failure = new Error('io error: /a/gone.pdf: No such file or directory');
    d.importDocuments.mockRejectedValueOnce(failure);
    const run = await runImportPipeline(['/a/deep_work [books.example.com].pdf', '/a/gone.pdf'], d);
    expect(run.error).toBe(failure);
    expect(run.documents).toEqual([]);
    expect(d.refresh).toHaveBeenCalledTimes(1);
    await run.pass;
    expect(d.updateDocumentMeta.mock.calls).toEqual([[{ id: 'n', title: 'deep_work' }], [{ id: 'n', pageCount: 4 }]]);
    expect(d.saveDocumentCover.mock.calls).toEqual([['n', PNG]]);
    expect(d.refresh).toHaveBeenCalledTimes(2);
  });
});

describe('runMetadataPass', () => {
  it("a PDF's own title and author replace the file name's, then its cover is saved and it is closed", async () => {
    const book = pdfBook({
      info: { Title: ' Deep Work:  Rules [books.example.com] ', Author: ' Ada Marsh ' },
      pageCount: 1,
    });
    const d = deps([], { openPdf: async () => book });
    await runMetadataPass([doc('p', 'deep_work (Someone Else)')], d);
    expect(d.updateDocumentMeta.mock.calls).toEqual([
      [{ id: 'p', title: 'deep_work', authors: 'Someone Else' }],
      [{ id: 'p', title: 'Deep Work: Rules', authors: 'Ada Marsh', pageCount: 1 }],
    ]);
    expect(d.saveDocumentCover.mock.calls).toEqual([['p', PNG]]);
    expect(book.close).toHaveBeenCalledTimes(1);
    expect(d.refresh).toHaveBeenCalledTimes(1);
  });

  it('a pass cut off while the cover is drawn has recorded no page count, so the next start takes the book up again', async () => {
    // The window closes while the cover is being drawn: that step never ends.
    const book = pdfBook({ info: { Title: 'Deep Work' }, renderCover: () => new Promise<Uint8Array | null>(() => undefined) });
    const d = deps([], { openPdf: async () => book });
    // (An id of its own: the pass that never ends keeps holding it.)
    void runMetadataPass([doc('cut', 'deep_work')], d);
    await vi.waitFor(() => expect(d.books.openPdf).toHaveBeenCalled());
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(d.updateDocumentMeta.mock.calls.some(([meta]) => meta.pageCount !== undefined)).toBe(false);
  });

  it('a cover that fails still records the page count and reports the failure', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const book = pdfBook({ renderCover: async () => Promise.reject(new Error('no canvas')) });
    const d = deps([], { openPdf: async () => book });
    await runMetadataPass([doc('p', 'Alpha')], d);
    expect(d.updateDocumentMeta.mock.calls.at(-1)?.[0]).toMatchObject({ id: 'p', pageCount: 4 });
    expect(d.onDocumentDone.mock.calls).toEqual([['p', 'no canvas']]);
    expect(error).toHaveBeenCalled();
  });

  it('an EPUB gets its file-name title only: no book is opened, no page count, no cover', async () => {
    const d = deps();
    await runMetadataPass(
      [doc('e', 'The Book (Bo Guess) [epubs.example.net]', { kind: 'epub', filePath: '/x/e.epub' })],
      d,
    );
    expect(d.updateDocumentMeta.mock.calls).toEqual([[{ id: 'e', title: 'The Book', authors: 'Bo Guess' }]]);
    expect(d.books.openPdf).not.toHaveBeenCalled();
    expect(d.saveDocumentCover).not.toHaveBeenCalled();
    expect(d.refresh).toHaveBeenCalledTimes(1);
  });

  it('a document that already has its page count keeps its edited title; a PDF only gets its missing cover', async () => {
    const d = deps();
    await runMetadataPass(
      [
        doc('p', 'My Edit (Some One)', { pageCount: 5 }),
        doc('e', 'My Edit (Some One)', { kind: 'epub', filePath: '/x/e.epub', pageCount: 1 }),
      ],
      d,
    );
    expect(d.updateDocumentMeta).not.toHaveBeenCalled();
    expect(d.books.openPdf.mock.calls).toEqual([['/x/p.pdf']]);
    expect(d.saveDocumentCover.mock.calls).toEqual([['p', PNG]]);
  });

  it('a failure ends only its own document: logged, the PDF closed, the next document still done', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const broken = pdfBook({ renderCover: async () => Promise.reject(new Error('no canvas')) });
    const d = deps();
    d.books.openPdf.mockResolvedValueOnce(broken).mockRejectedValueOnce(new Error('HTTP 404'));
    d.updateDocumentMeta.mockImplementation(async (meta) => {
      if (meta.id === 't') throw new Error('database locked');
      return null;
    });
    await runMetadataPass(
      [doc('a', 'Alpha'), doc('b', 'Beta'), doc('t', 'Gamma (Some One)'), doc('c', 'Delta')],
      d,
    );
    expect(broken.close).toHaveBeenCalledTimes(1);
    expect(error.mock.calls.map(([text, id]) => [text, id])).toEqual([
      ['metadata extraction failed', 'a'],
      ['metadata extraction failed', 'b'],
      ['metadata extraction failed', 't'],
    ]);
    // The failed title step of 't' skips its PDF step: three opens for four documents.
    expect(d.books.openPdf).toHaveBeenCalledTimes(3);
    expect(d.saveDocumentCover.mock.calls).toEqual([['c', PNG]]);
    expect(d.refresh).toHaveBeenCalledTimes(1);
    expect(d.onDocumentDone.mock.calls).toEqual([
      ['a', 'no canvas'],
      ['b', 'HTTP 404'],
      ['t', 'database locked'],
      ['c', null],
    ]);
    expect(d.onProgress.mock.calls).toEqual([
      [0, 4],
      [1, 4],
      [2, 4],
      [3, 4],
      [4, 4],
    ]);
  });

  it('reads nothing before the page has painted and is quiet, then one book for each painted frame', async () => {
    const paints: Array<() => void> = [];
    let quiet = () => {};
    const d = deps();
    d.afterPaint.mockImplementation(() => new Promise<void>((resolve) => paints.push(resolve)));
    d.whenQuiet.mockImplementation(() => new Promise<void>((resolve) => (quiet = resolve)));
    const settle = () => new Promise((resolve) => setTimeout(resolve, 5));
    const running = runMetadataPass([doc('one', 'alpha_book'), doc('two', 'beta_book')], d);
    await settle();
    // Painted frames alone do not start the first book: the page must also be quiet.
    paints.splice(0).forEach((paint) => paint());
    await settle();
    expect(d.updateDocumentMeta).not.toHaveBeenCalled();
    expect(d.books.openPdf).not.toHaveBeenCalled();

    quiet();
    await vi.waitFor(() => expect(d.onDocumentDone).toHaveBeenCalledWith('one', null));
    await settle();
    expect(d.books.openPdf.mock.calls).toEqual([['/x/one.pdf']]);
    expect(d.updateDocumentMeta.mock.calls.map(([meta]) => meta.id)).toEqual(['one']);

    paints.shift()?.();
    await vi.waitFor(() => expect(d.onDocumentDone).toHaveBeenCalledWith('two', null));
    expect(d.books.openPdf.mock.calls).toEqual([['/x/one.pdf'], ['/x/two.pdf']]);
    expect(d.whenQuiet).toHaveBeenCalledTimes(1);
    // The lists are asked for again once the last card has painted.
    await settle();
    expect(d.refresh).not.toHaveBeenCalled();
    paints.shift()?.();
    await running;
    expect(d.refresh).toHaveBeenCalledTimes(1);
  });

  it('a document a running pass holds is neither queued again nor offered as unfinished until it is done', async () => {
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    const first = deps([], { openPdf: async () => held.then(() => pdfBook()) });
    const a = doc('a', 'Alpha');
    const b = doc('b', 'Beta');
    const epub = doc('e', 'Novel', { kind: 'epub' });
    const finished = doc('f', 'Done', { pageCount: 9 });
    const running = runMetadataPass([a, b], first);
    expect(unfinishedPdfs([a, b, epub, finished])).toEqual([]);
    const second = deps();
    await runMetadataPass([b, a], second);
    expect(second.books.openPdf).not.toHaveBeenCalled();
    expect(second.onProgress).not.toHaveBeenCalled();
    release();
    await running;
    expect(first.books.openPdf).toHaveBeenCalledTimes(2);
    expect(unfinishedPdfs([a, b, epub, finished])).toEqual([a, b]);
  });

  it('a cover that cannot be drawn is not sent', async () => {
    const d = deps([], { openPdf: async () => pdfBook({ renderCover: async () => null }) });
    await runMetadataPass([doc('p', 'Plain')], d);
    expect(d.updateDocumentMeta.mock.calls).toEqual([[{ id: 'p', pageCount: 4 }]]);
    expect(d.saveDocumentCover).not.toHaveBeenCalled();
  });
});

describe('fileNameTitleUpdate', () => {
  it.each([
    [doc('a', 'Clean'), null],
    [doc('a', 'Book (Ann Lee)', { authors: 'Someone' }), { id: 'a', title: 'Book' }],
    [doc('a', 'Book (Ann Lee)', { authors: '  ' }), { id: 'a', title: 'Book', authors: 'Ann Lee' }],
  ])('%#', (input, expected) => {
    expect(fileNameTitleUpdate(input)).toEqual(expected);
  });
});
