// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { ExclusiveOperation } from './exclusive';
import { act, renderHook } from '@testing-library/react';
import { isImmersive, setImmersive, useImmersiveMode } from './immersive';
import { searchScreenParams, validateDocumentSearch, validateNotebookSearch, validateSearchScreenSearch } from './searchParams';
import { installStreamIteration } from './streams';

describe('ExclusiveOperation', () => {
  it('drops a second operation while one runs and reports the running name', async () => {
    const reports: (string | null)[] = [];
    const op = new ExclusiveOperation((name) => reports.push(name));
    let finish!: (v: string) => void;
    const first = op.run('import', () => new Promise<string>((r) => (finish = r)));
    const exportFn = vi.fn();
    await expect(op.run('export', exportFn)).resolves.toBeUndefined();
    expect(exportFn).not.toHaveBeenCalled();
    finish('done');
    await expect(first).resolves.toBe('done');
    expect(reports).toEqual(['import', null]);
  });

  it('frees itself when the operation fails, and the failure reaches the caller', async () => {
    const reports: (string | null)[] = [];
    const op = new ExclusiveOperation((name) => reports.push(name));
    await expect(op.run('restore', () => Promise.reject(new Error('Restore failed: disk')))).rejects.toThrow('disk');
    await expect(op.run('export', () => 7)).resolves.toBe(7);
    expect(reports).toEqual(['restore', null, 'export', null]);
  });
});

describe('immersive flag', () => {
  it('re-renders subscribers only when the value changes', () => {
    setImmersive(false);
    let renders = 0;
    const { result } = renderHook(() => {
      renders += 1;
      return useImmersiveMode();
    });
    const before = renders;
    act(() => setImmersive(false));
    expect(renders).toBe(before);
    act(() => result.current.toggle());
    expect(result.current.immersive).toBe(true);
    expect(isImmersive()).toBe(true);
    act(() => setImmersive(false));
    expect(result.current.immersive).toBe(false);
    expect(renders).toBe(before + 2);
  });
});

describe('search parameters', () => {
  it('notebook: keeps valid values and drops the rest', () => {
    expect(validateNotebookSearch({ card: '', doc: '', view: 'sideways', page: '12', from: 'search' })).toEqual({
      card: '',
      from: 'search',
    });
    expect(validateNotebookSearch({ doc: 'd', view: 'split', page: 4, from: 'elsewhere' })).toEqual({
      doc: 'd',
      view: 'split',
      page: 4,
    });
  });

  it('document: a number page and a known origin', () => {
    expect(validateDocumentSearch({ page: 12, from: 'review' })).toEqual({ page: 12, from: 'review' });
    expect(validateDocumentSearch({ page: 'twelve', from: 'x' })).toEqual({});
  });

  it('search: non-blank strings kept untrimmed, known tabs', () => {
    expect(validateSearchScreenSearch({ q: ' word ', tab: 'cards', document: '  ', notebook: 'n' })).toEqual({
      q: ' word ',
      tab: 'cards',
      notebook: 'n',
    });
    expect(validateSearchScreenSearch({ tab: 'pages' })).toEqual({});
  });

  it('search state written back: trimmed query, "content" tab left out', () => {
    expect(searchScreenParams({ query: '  a b ', tab: 'content', document: 'd' })).toEqual({ q: 'a b', document: 'd' });
    expect(searchScreenParams({ query: ' ', tab: 'cards', notebook: null })).toEqual({ tab: 'cards' });
  });
});

describe('installStreamIteration', () => {
  function streamOf(chunks: string[]) {
    let cancelledWith: unknown = 'not cancelled';
    const stream = new ReadableStream<string>({
      start(controller) {
        chunks.forEach((c) => controller.enqueue(c));
        controller.close();
      },
      cancel(reason) {
        cancelledWith = reason;
      },
    });
    return { stream, cancelled: () => cancelledWith };
  }

  class Bare {}
  const proto = Bare.prototype as unknown as ReadableStream;

  it('iterates a stream that lacks async iteration and releases the reader at the end', async () => {
    installStreamIteration(proto as never);
    const { stream } = streamOf(['a', 'b']);
    const values = (proto as unknown as { values: (this: ReadableStream) => AsyncIterableIterator<string> }).values;
    const seen: string[] = [];
    for await (const chunk of { [Symbol.asyncIterator]: () => values.call(stream) }) seen.push(chunk);
    expect(seen).toEqual(['a', 'b']);
    expect(stream.locked).toBe(false);
  });

  it('return cancels the stream with the value unless preventCancel', async () => {
    installStreamIteration(proto as never);
    const values = (proto as unknown as {
      values: (this: ReadableStream, o?: { preventCancel?: boolean }) => AsyncIterableIterator<string>;
    }).values;
    const a = streamOf(['x']);
    await values.call(a.stream).return!('stop');
    expect(a.cancelled()).toBe('stop');
    expect(a.stream.locked).toBe(false);
    const b = streamOf(['x']);
    await values.call(b.stream, { preventCancel: true }).return!('stop');
    expect(b.cancelled()).toBe('not cancelled');
  });

  it('leaves a prototype that already iterates alone', () => {
    const own = () => undefined;
    const iterable = { [Symbol.asyncIterator]: own };
    installStreamIteration(iterable as never);
    expect(iterable[Symbol.asyncIterator]).toBe(own);
    expect('values' in iterable).toBe(false);
  });
});
