import { describe, expect, it, vi } from 'vitest';
import { ReadAloudController } from './controller';
import type { ReadAloudSource, ReadAloudState, SpeakOptions, SpeechEngine } from './types';

interface Spoken {
  text: string;
  options: SpeakOptions;
}

/** An engine that records what it is asked and lets the test end or fail each utterance. */
class ScriptedEngine implements SpeechEngine {
  readonly isSupported = true;
  spoken: Spoken[] = [];
  primed: string[] = [];
  stops = 0;
  pauseInPlace = false;
  resumed = 0;
  rates: number[] = [];
  getVoices = () => [];
  subscribeVoices = () => () => {};
  speak(text: string, options: SpeakOptions) {
    this.spoken.push({ text, options });
  }
  prime(text: string) {
    this.primed.push(text);
  }
  setPlaybackRate(rate: number) {
    this.rates.push(rate);
  }
  pause() {
    return this.pauseInPlace;
  }
  resume() {
    this.resumed += 1;
  }
  stop() {
    this.stops += 1;
  }
  get last(): Spoken {
    return this.spoken[this.spoken.length - 1]!;
  }
  texts() {
    return this.spoken.map((s) => s.text);
  }
}

interface Deferred {
  resolve: (text: string) => void;
  reject: (error: Error) => void;
}

function setup(units: string[], { deferred = false } = {}) {
  const engine = new ScriptedEngine();
  const states: ReadAloudState[] = [];
  const errors: string[] = [];
  const fetched: number[] = [];
  const pending: Deferred[] = [];
  const revealed: number[] = [];
  const source: ReadAloudSource = {
    unitCount: units.length,
    locale: 'en',
    getUnitText: (unit) => {
      fetched.push(unit);
      if (!deferred) return Promise.resolve(units[unit - 1] ?? '');
      return new Promise((resolve, reject) => pending.push({ resolve, reject }));
    },
    reveal: (unit) => revealed.push(unit),
  };
  const controller = new ReadAloudController({
    engine,
    readPreferences: () => ({ voiceId: 'system:Voice', rate: 1.5, pitch: 1 }),
    onState: (s) => states.push(s),
    onError: (m) => errors.push(m),
  });
  const state = () => states[states.length - 1]!;
  return { engine, controller, source, states, state, errors, fetched, pending, revealed };
}

const flush = () => new Promise((done) => setTimeout(done, 0));

describe('ReadAloudController', () => {
  it('reads sentence after sentence across units, skipping a unit without text, then idles', async () => {
    const t = setup(['One. Two.', '   ', 'Three.']);
    await t.controller.start(t.source);
    expect(t.state()).toMatchObject({ status: 'playing', active: { unit: 1, index: 0, text: 'One.', start: 0, end: 4 } });
    expect(t.engine.last.options).toMatchObject({ voiceId: 'system:Voice', rate: 1.5, lang: 'en' });
    expect(t.engine.primed).toEqual(['Two.']);
    t.engine.last.options.onEnd();
    await flush();
    t.engine.last.options.onEnd();
    await flush();
    expect(t.state().active).toMatchObject({ unit: 3, text: 'Three.' });
    t.engine.last.options.onEnd();
    await flush();
    expect(t.engine.texts()).toEqual(['One.', 'Two.', 'Three.']);
    expect(t.state()).toEqual({ status: 'idle', active: null });
    expect(t.revealed).toEqual([1, 3]);
  });

  it('returns to idle at once for a book without text', async () => {
    const t = setup(['', ' \n ']);
    await t.controller.start(t.source);
    expect(t.engine.spoken).toEqual([]);
    expect(t.state().status).toBe('idle');
  });

  it('starts inside the sentence holding charOffset, spoken from the offset', async () => {
    const t = setup(['x.', 'y.', 'Alpha beta. Gamma delta epsilon. Zeta.']);
    const offset = 'Alpha beta. Gamma '.length;
    await t.controller.start(t.source, { unit: 3, charOffset: offset });
    expect(t.engine.last.text).toBe('delta epsilon.');
    expect(t.state().active).toMatchObject({ unit: 3, index: 1, start: offset, text: 'delta epsilon.' });
  });

  it('stops at the end bound inside a unit without loading the next one', async () => {
    const t = setup(['A. B.', 'C one. D two. E three.', 'F.']);
    const endOffset = 'C one. D t'.length;
    await t.controller.start(t.source, { unit: 2, endUnit: 2, endOffset });
    t.engine.last.options.onEnd();
    await flush();
    expect(t.engine.last.text).toBe('D t');
    t.engine.last.options.onEnd();
    await flush();
    expect(t.engine.texts()).toEqual(['C one.', 'D t']);
    expect(t.state().status).toBe('idle');
    expect(t.fetched).toEqual([2]);
  });

  it('ends a chapter at the end of its last unit without loading the one after', async () => {
    const t = setup(['A.', 'B.', 'C.']);
    await t.controller.start(t.source, { unit: 1, endUnit: 2 });
    t.engine.last.options.onEnd();
    await flush();
    t.engine.last.options.onEnd();
    await flush();
    expect(t.engine.texts()).toEqual(['A.', 'B.']);
    expect(t.fetched).toEqual([1, 2]);
    expect(t.state().status).toBe('idle');
  });

  it('restarts a web-view voice from the last word boundary after a pause', async () => {
    const t = setup(['Hello brave new world.']);
    await t.controller.start(t.source);
    t.engine.last.options.onBoundary?.(6);
    t.controller.toggle();
    expect(t.state().status).toBe('paused');
    expect(t.state().active?.text).toBe('Hello brave new world.');
    t.controller.toggle();
    expect(t.engine.last.text).toBe('brave new world.');
    t.engine.last.options.onBoundary?.(6);
    t.controller.toggle();
    t.controller.toggle();
    expect(t.engine.last.text).toBe('new world.');
  });

  it('resumes an engine that paused in place instead of speaking again', async () => {
    const t = setup(['Hello world.']);
    t.engine.pauseInPlace = true;
    await t.controller.start(t.source);
    t.controller.toggle();
    t.controller.setRate(2);
    t.controller.toggle();
    expect(t.engine.spoken.length).toBe(1);
    expect(t.engine.resumed).toBe(1);
    expect(t.engine.rates).toEqual([2]);
    expect(t.state().status).toBe('playing');
  });

  it('ignores the callbacks of an utterance abandoned by a pause', async () => {
    const t = setup(['One. Two.']);
    await t.controller.start(t.source);
    const abandoned = t.engine.last.options;
    t.controller.toggle();
    abandoned.onEnd();
    abandoned.onError('late');
    await flush();
    expect(t.state()).toMatchObject({ status: 'paused', active: { text: 'One.' } });
    expect(t.errors).toEqual([]);
  });

  it('keeps a pause asked for while loading, and plays when toggled again', async () => {
    const t = setup(['One. Two.'], { deferred: true });
    const started = t.controller.start(t.source);
    expect(t.state()).toEqual({ status: 'loading', active: null });
    t.controller.toggle();
    expect(t.state().status).toBe('paused');
    t.pending[0]!.resolve('One. Two.');
    await started;
    expect(t.engine.spoken).toEqual([]);
    expect(t.state()).toMatchObject({ status: 'paused', active: { text: 'One.' } });
    t.controller.toggle();
    expect(t.engine.texts()).toEqual(['One.']);
    expect(t.state().status).toBe('playing');
  });

  it('goes back to loading when resumed while the unit is still fetched', async () => {
    const t = setup(['One.'], { deferred: true });
    const started = t.controller.start(t.source);
    t.controller.toggle();
    t.controller.toggle();
    expect(t.state().status).toBe('loading');
    t.pending[0]!.resolve('One.');
    await started;
    expect(t.engine.texts()).toEqual(['One.']);
  });

  it('never plays a unit whose fetch finished after a stop', async () => {
    const t = setup(['One.'], { deferred: true });
    const started = t.controller.start(t.source);
    t.controller.stop();
    t.pending[0]!.resolve('One.');
    await started;
    expect(t.engine.spoken).toEqual([]);
    expect(t.state()).toEqual({ status: 'idle', active: null });
  });

  it('reports a failed fetch and an engine error and stops', async () => {
    const t = setup(['One.'], { deferred: true });
    const started = t.controller.start(t.source);
    t.pending[0]!.reject(new Error('page text failed'));
    await started;
    expect(t.errors).toEqual(['page text failed']);
    expect(t.state().status).toBe('idle');

    const u = setup(['One. Two.']);
    await u.controller.start(u.source);
    u.engine.last.options.onError('audio playback failed');
    expect(u.errors).toEqual(['audio playback failed']);
    expect(u.state().status).toBe('idle');
  });

  it('steps with next and prev, prev crossing back to the last sentence of the nearest earlier unit with text', async () => {
    const t = setup(['A. B.', '', 'C. D.']);
    await t.controller.start(t.source, { unit: 3 });
    t.controller.next();
    await flush();
    expect(t.engine.last.text).toBe('D.');
    await t.controller.prev();
    expect(t.engine.last.text).toBe('C.');
    await t.controller.prev();
    expect(t.state().active).toMatchObject({ unit: 1, index: 1, text: 'B.' });
    expect(t.engine.last.text).toBe('B.');
  });

  it('speaks the first sentence again when prev finds no earlier text', async () => {
    const t = setup(['', 'A. B.']);
    await t.controller.start(t.source, { unit: 2 });
    await t.controller.prev();
    expect(t.engine.texts()).toEqual(['A.', 'A.']);
    expect(t.state().active).toMatchObject({ unit: 2, index: 0 });
  });

  it.each([
    { name: 'next goes on to the unit after the one being loaded', step: 'next', first: 4, fetches: [4, 5], speaks: 'E1.', unit: 5 },
    { name: 'prev goes back to the last sentence of the unit before', step: 'prev', first: 4, fetches: [4, 3], speaks: 'C2.', unit: 3 },
    { name: 'prev on the first unit loads that unit again', step: 'prev', first: 1, fetches: [1, 1], speaks: 'A1.', unit: 1 },
  ] as const)('during the first unit\'s loading: $name', async ({ step, first, fetches, speaks, unit }) => {
    const units = ['A1. A2.', 'B1. B2.', 'C1. C2.', 'D1. D2.', 'E1. E2.', 'F1. F2.'];
    const t = setup(units, { deferred: true });
    void t.controller.start(t.source, { unit: first });
    expect(t.state().status).toBe('loading');
    const stepped = step === 'next' ? (t.controller.next(), Promise.resolve()) : t.controller.prev();
    await flush();
    expect(t.fetched).toEqual(fetches);
    t.pending.forEach((p, i) => p.resolve(units[t.fetched[i]! - 1]!));
    await stepped;
    await flush();
    expect(t.engine.texts()).toEqual([speaks]);
    expect(t.state()).toMatchObject({ status: 'playing', active: { unit, text: speaks } });
  });

  it('does nothing on next, prev and toggle while idle', async () => {
    const t = setup(['A.']);
    t.controller.next();
    await t.controller.prev();
    t.controller.toggle();
    await flush();
    expect(t.engine.spoken).toEqual([]);
    expect(t.states).toEqual([]);
  });

  it('reads preferences afresh for every sentence', async () => {
    const t = setup(['A. B.']);
    const rates = [1, 2];
    const read = vi.fn(() => ({ rate: rates.shift() ?? 3, pitch: 1 }));
    const controller = new ReadAloudController({ engine: t.engine, readPreferences: read, onState: () => {}, onError: () => {} });
    await controller.start(t.source);
    t.engine.last.options.onEnd();
    await flush();
    expect(t.engine.spoken.map((s) => s.options.rate)).toEqual([1, 2]);
  });
});
