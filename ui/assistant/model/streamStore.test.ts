import { describe, expect, it } from 'vitest';
import { type Schedule, StreamStore, idleStream } from './streamStore';

/** Frames that run only when the test says so. */
function manualFrames() {
  const queued: (() => void)[] = [];
  const schedule: Schedule = (flush) => {
    queued.push(flush);
    return () => {
      const at = queued.indexOf(flush);
      if (at >= 0) queued.splice(at, 1);
    };
  };
  return { schedule, queued, frame: () => queued.splice(0).forEach((flush) => flush()) };
}

describe('StreamStore', () => {
  it('shows the pieces of one frame together and ends with the final text', () => {
    const frames = manualFrames();
    const store = new StreamStore(frames.schedule);
    let calls = 0;
    store.subscribe(() => calls++);
    const pieces = Array.from({ length: 50 }, (_, i) => `piece ${i}; `);
    store.begin('a');
    for (const p of pieces) store.append('a', p);
    expect(store.getState().text).toBe('');
    expect(frames.queued.length).toBe(1);
    frames.frame();
    expect(store.getState()).toEqual({ status: 'streaming', text: pieces.join(''), message: '' });
    expect(calls).toBe(2);
    store.append('a', 'more');
    frames.frame();
    expect(store.getState().text).toBe(`${pieces.join('')}more`);
    store.finish('a', 'the stored answer');
    expect(store.getState()).toEqual({ status: 'done', text: 'the stored answer', message: '' });
  });

  it('shows pieces of a failed request delivered after its failure under the error, until released', () => {
    const frames = manualFrames();
    const store = new StreamStore(frames.schedule);
    store.begin('a');
    store.append('a', 'Neap tides ');
    store.fail('a', 'model error: the stream ended early');
    store.append('a', 'are small');
    frames.frame();
    expect(store.getState()).toEqual({ status: 'error', text: 'Neap tides are small', message: 'model error: the stream ended early' });
    store.release('a');
    store.append('a', ' and late');
    frames.frame();
    expect(store.getState().text).toBe('Neap tides are small');
  });

  it('keeps the streamed text, pieces not yet shown included, when the result gives none and on failure', () => {
    const frames = manualFrames();
    const store = new StreamStore(frames.schedule);
    store.begin('a');
    store.append('a', 'part');
    frames.frame();
    store.append('a', 'ial');
    store.finish('a', null);
    expect(store.getState().text).toBe('partial');
    store.begin('b');
    store.append('b', 'half');
    store.fail('b', 'model error: boom');
    expect(store.getState()).toEqual({ status: 'error', text: 'half', message: 'model error: boom' });
    expect(frames.queued).toEqual([]);
  });

  it('ignores an earlier request and anything after a reset', () => {
    const frames = manualFrames();
    const store = new StreamStore(frames.schedule);
    store.begin('old');
    store.append('old', 'x');
    store.begin('new');
    store.append('old', 'late piece');
    store.finish('old', 'late result');
    frames.frame();
    expect(store.getState()).toEqual({ status: 'streaming', text: '', message: '' });
    store.append('new', 'unshown');
    store.reset();
    store.append('new', 'y');
    store.fail('new', 'gone');
    frames.frame();
    expect(store.getState()).toBe(idleStream);
    expect(store.currentId()).toBeNull();
  });

  it('tells subscribers of each change only', () => {
    const frames = manualFrames();
    const store = new StreamStore(frames.schedule);
    let calls = 0;
    const stop = store.subscribe(() => calls++);
    store.begin('a');
    store.append('a', '');
    store.append('b', 'y');
    frames.frame();
    expect(calls).toBe(1);
    store.append('a', 'x');
    frames.frame();
    stop();
    store.append('a', 'z');
    frames.frame();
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
