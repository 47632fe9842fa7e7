import { describe, expect, it } from 'vitest';
import { StreamStore, idleStream } from './streamStore';

describe('StreamStore', () => {
  it('accumulates the pieces of the current request and ends with the final text', () => {
    const store = new StreamStore();
    const pieces = Array.from({ length: 50 }, (_, i) => `piece ${i}; `);
    store.begin('a');
    for (const p of pieces) store.append('a', p);
    expect(store.getState()).toEqual({ status: 'streaming', text: pieces.join(''), message: '' });
    store.finish('a', 'the stored answer');
    expect(store.getState()).toEqual({ status: 'done', text: 'the stored answer', message: '' });
  });

  it('keeps the streamed text when the result gives none, and on failure', () => {
    const store = new StreamStore();
    store.begin('a');
    store.append('a', 'partial');
    store.finish('a', null);
    expect(store.getState().text).toBe('partial');
    store.begin('b');
    store.append('b', 'half');
    store.fail('b', 'model error: boom');
    expect(store.getState()).toEqual({ status: 'error', text: 'half', message: 'model error: boom' });
  });

  it('ignores an earlier request and anything after a reset', () => {
    const store = new StreamStore();
    store.begin('old');
    store.append('old', 'x');
    store.begin('new');
    store.append('old', 'late piece');
    store.finish('old', 'late result');
    expect(store.getState()).toEqual({ status: 'streaming', text: '', message: '' });
    store.reset();
    store.append('new', 'y');
    store.fail('new', 'gone');
    expect(store.getState()).toBe(idleStream);
    expect(store.currentId()).toBeNull();
  });

  it('tells subscribers of each change only', () => {
    const store = new StreamStore();
    let calls = 0;
    const stop = store.subscribe(() => calls++);
    store.begin('a');
    store.append('a', '');
    store.append('a', 'x');
    store.append('b', 'y');
    stop();
    store.append('a', 'z');
    expect(calls).toBe(2);
  });

  it('release forgets the request but keeps what is shown', () => {
    const store = new StreamStore();
    store.begin('a');
    store.finish('a', 'done');
    store.release('a');
    expect(store.currentId()).toBeNull();
    expect(store.getState().text).toBe('done');
  });
});
