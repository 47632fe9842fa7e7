import { describe, expect, it, vi } from 'vitest';
import type { Document, ImportOutcome } from '../../shell/bridge/types';
import { fileNameTitleUpdate, runImportPipeline, type PipelineDeps } from './importPipeline';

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

function deps(outcomes: ImportOutcome[]) {
  return {
    importDocuments: vi.fn(async () => outcomes),
    updateDocumentMeta: vi.fn(async () => null),
    refresh: vi.fn(async () => undefined),
    notifyError: vi.fn(),
    notifyInfo: vi.fn(),
  } satisfies PipelineDeps;
}

describe('runImportPipeline', () => {
  it('calls no command when no file is a PDF or EPUB', async () => {
    const d = deps([]);
    expect(await runImportPipeline(['/a/notes.txt', '/a/pic.png'], d)).toEqual([]);
    expect(d.notifyError).toHaveBeenCalledWith('Only PDF and EPUB files are supported');
    expect(d.importDocuments).not.toHaveBeenCalled();
  });

  it('imports only the books, reports duplicates and passes over the new ones', async () => {
    const fresh = doc('n', 'Deep Work (Cal Newport)');
    const done = doc('o', 'Old (Some One)', { pageCount: 3, coverPath: '/c.png' });
    const d = deps([
      { document: fresh, duplicate: false },
      { document: done, duplicate: true },
    ]);
    const result = await runImportPipeline(['/a/x.PDF', '/a/readme.txt', '/a/y.epub'], d);
    expect(d.importDocuments).toHaveBeenCalledWith(['/a/x.PDF', '/a/y.epub']);
    expect(result).toEqual([fresh]);
    expect(d.notifyInfo).toHaveBeenCalledWith('1 already in the library');
    await vi.waitFor(() => expect(d.refresh).toHaveBeenCalledTimes(2));
    expect(d.updateDocumentMeta.mock.calls).toEqual([[{ id: 'n', title: 'Deep Work', authors: 'Cal Newport' }]]);
  });

  it('still passes over a duplicate left without page count by a failed batch', async () => {
    const d = deps([{ document: doc('r', 'Raw [site.com]'), duplicate: true }]);
    expect(await runImportPipeline(['/a/r.pdf'], d)).toEqual([]);
    await vi.waitFor(() => expect(d.updateDocumentMeta).toHaveBeenCalledWith({ id: 'r', title: 'Raw' }));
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
