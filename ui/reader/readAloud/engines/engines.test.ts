import { describe, expect, it, vi } from 'vitest';
import type { SystemVoice } from '../../../shell/bridge/types';
import type { SpeakOptions, SpeechEngine } from '../model/types';
import type { AudioClip } from './audio';
import { createSpeechEngine } from './createSpeechEngine';
import { OnlineSpeechEngine } from './online';
import { SystemSpeechEngine } from './system';
import { END_MARGIN_MS, MS_PER_CHARACTER, NOT_STARTED, START_TIMEOUT_MS, WebSpeechEngine } from './webSpeech';

class FakeClip implements AudioClip {
  playbackRate = 1;
  ended = false;
  plays = 0;
  released = false;
  onended: (() => void) | null = null;
  onerror: (() => void) | null = null;
  constructor(readonly bytes: ArrayBuffer) {}
  play() {
    this.plays += 1;
    return Promise.resolve();
  }
  pause() {}
  release() {
    this.released = true;
  }
  finish() {
    this.ended = true;
    this.onended?.();
  }
}

function clips() {
  const made: FakeClip[] = [];
  const factory = (bytes: ArrayBuffer) => {
    const clip = new FakeClip(bytes);
    made.push(clip);
    return clip;
  };
  return { made, factory };
}

type Synthesize = (text: string, voice: string, rate: number) => Promise<ArrayBuffer>;
const flush = () => new Promise((done) => setTimeout(done, 0));
const bytesOf = (text: string) => new TextEncoder().encode(text).buffer as ArrayBuffer;
const textOf = (clip: FakeClip) => new TextDecoder().decode(clip.bytes);

function callbacks() {
  const log: string[] = [];
  const options: SpeakOptions = { rate: 1, pitch: 1, onEnd: () => log.push('end'), onError: (m) => log.push(`error:${m}`) };
  return { log, options };
}

async function playAll(made: FakeClip[]) {
  for (let i = 0; i < 20; i += 1) {
    await flush();
    const playing = made.find((c) => c.plays > 0 && !c.ended);
    if (!playing) return;
    playing.finish();
  }
}

describe('OnlineSpeechEngine', () => {
  it('sends a long German sentence as pieces of at most 200 characters, played one after another', async () => {
    const requests: [string, string][] = [];
    const { made, factory } = clips();
    const engine = new OnlineSpeechEngine((text, language) => {
      requests.push([text, language]);
      return Promise.resolve(bytesOf(text));
    }, factory);
    const sentence = Array.from({ length: 80 }, (_, i) => `Wort${i % 10}`).join(' ');
    expect(sentence.length).toBeGreaterThanOrEqual(450);
    const { log, options } = callbacks();
    engine.speak(sentence, { ...options, voiceId: 'google:de', rate: 9 });
    await flush();
    expect(made.length).toBe(1);
    expect(made[0]!.playbackRate).toBe(4);
    await playAll(made);
    expect(requests.length).toBeGreaterThanOrEqual(3);
    for (const [text, language] of requests) {
      expect(text.length).toBeLessThanOrEqual(200);
      expect(language).toBe('de');
    }
    expect(made.map(textOf)).toEqual(requests.map(([text]) => text));
    expect(made.every((c) => c.released)).toBe(true);
    expect(log).toEqual(['end']);
  });

  it('reports a failed call with its text and a failed playback as audio playback failed', async () => {
    const failing = new OnlineSpeechEngine(() => Promise.reject(new Error('speech service error: 503')), clips().factory);
    const a = callbacks();
    failing.speak('Hallo', a.options);
    await flush();
    expect(a.log).toEqual(['error:speech service error: 503']);

    const { made, factory } = clips();
    const engine = new OnlineSpeechEngine(() => Promise.resolve(bytesOf('x')), factory);
    const b = callbacks();
    engine.speak('Hallo', b.options);
    await flush();
    made[0]!.onerror?.();
    await flush();
    expect(b.log).toEqual(['error:audio playback failed']);
  });

  it('pauses in place, resumes the same clip and drops a stopped run', async () => {
    const { made, factory } = clips();
    const engine = new OnlineSpeechEngine(() => Promise.resolve(bytesOf('x')), factory);
    const { log, options } = callbacks();
    expect(engine.pause()).toBe(false);
    engine.speak('Hallo Welt', options);
    await flush();
    expect(engine.pause()).toBe(true);
    engine.resume();
    expect(made[0]!.plays).toBe(2);
    engine.stop();
    made[0]!.finish();
    await flush();
    expect(made[0]!.released).toBe(true);
    expect(log).toEqual([]);
  });
});

function systemEngine(synthesize = vi.fn<Synthesize>((text) => Promise.resolve(bytesOf(text))), voices: SystemVoice[] = []) {
  const { made, factory } = clips();
  const engine = new SystemSpeechEngine({ listVoices: () => Promise.resolve(voices), synthesize }, factory);
  return { engine, made, synthesize };
}

describe('SystemSpeechEngine', () => {
  it('cuts a sentence over 1,000 characters at white space so reading goes on', async () => {
    const { engine, made, synthesize } = systemEngine();
    const page = Array.from({ length: 400 }, (_, i) => `word${i}`).join(' ');
    const { log, options } = callbacks();
    engine.speak(page, { ...options, voiceId: 'system:English', rate: 1.5 });
    await playAll(made);
    expect(synthesize.mock.calls.length).toBeGreaterThan(1);
    for (const [text, voice, rate] of synthesize.mock.calls) {
      expect(Array.from(text).length).toBeLessThanOrEqual(1000);
      expect([voice, rate]).toEqual(['English', 1.5]);
    }
    expect(synthesize.mock.calls.map(([text]) => text).join(' ')).toBe(page);
    expect(made.every((c) => c.playbackRate === 1)).toBe(true);
    expect(log).toEqual(['end']);
  });

  it.each([
    ['same voice, rate and text', 'system:A', 1, 'Next one.', 1],
    ['another rate', 'system:A', 1.2, 'Next one.', 2],
    ['another voice', 'system:B', 1, 'Next one.', 2],
    ['another text', 'system:A', 1, 'Other one.', 2],
  ])('uses the primed audio only when all match: %s', async (_name, voiceId, rate, text, calls) => {
    const { engine, made, synthesize } = systemEngine();
    engine.prime('Next one.', { voiceId: 'system:A', rate: 1 });
    engine.prime('Next one.', { voiceId: 'system:A', rate: 1 });
    expect(synthesize).toHaveBeenCalledTimes(1);
    engine.speak(text, { ...callbacks().options, voiceId, rate });
    await flush();
    expect(synthesize).toHaveBeenCalledTimes(calls);
    expect(textOf(made[0]!)).toBe(text);
  });

  it('synthesises again when priming failed', async () => {
    const synthesize = vi.fn<Synthesize>((text) => Promise.resolve(bytesOf(text)));
    synthesize.mockImplementationOnce(() => Promise.reject(new Error('busy')));
    const { engine, made } = systemEngine(synthesize);
    engine.prime('Hi there.', { voiceId: 'system:A', rate: 1 });
    const { log, options } = callbacks();
    engine.speak('Hi there.', { ...options, voiceId: 'system:A', rate: 1 });
    await playAll(made);
    expect(synthesize).toHaveBeenCalledTimes(2);
    expect(log).toEqual(['end']);
  });

  it('changes the playback rate relative to the synthesis rate', async () => {
    const { engine, made } = systemEngine();
    engine.speak('Hello.', { ...callbacks().options, voiceId: 'system:A', rate: 2 });
    await flush();
    engine.setPlaybackRate(3);
    expect(made[0]!.playbackRate).toBe(1.5);
    engine.setPlaybackRate(0.1);
    expect(made[0]!.playbackRate).toBe(0.25);
  });

  it('lists voices once, on demand, and turns unsupported when there are none', async () => {
    const listVoices = vi.fn(() => Promise.resolve<SystemVoice[]>([{ id: 'English (America)', name: 'English (America)', lang: 'en-US', quality: 'default' }]));
    const engine = new SystemSpeechEngine({ listVoices, synthesize: () => Promise.resolve(bytesOf('')) });
    const told = vi.fn();
    engine.subscribeVoices(told);
    expect(engine.getVoices()).toEqual([]);
    await flush();
    engine.getVoices();
    expect(listVoices).toHaveBeenCalledTimes(1);
    expect(told).toHaveBeenCalledTimes(1);
    expect(engine.getVoices()).toEqual([{ id: 'system:English (America)', name: 'English (America)', lang: 'en-US', local: true, quality: 'default' }]);

    const failing = new SystemSpeechEngine({ listVoices: () => Promise.reject(new Error('no say')), synthesize: () => Promise.resolve(bytesOf('')) });
    failing.getVoices();
    await flush();
    expect([failing.isSupported, failing.getVoices()]).toEqual([false, []]);
  });
});

class FakeUtterance {
  voice: SpeechSynthesisVoice | null = null;
  lang = '';
  rate = 1;
  pitch = 1;
  onboundary: ((e: { name?: string; charIndex: number }) => void) | null = null;
  onend: (() => void) | null = null;
  onerror: ((e: { error: string }) => void) | null = null;
  onstart: (() => void) | null = null;
  constructor(readonly text: string) {}
}

function webEngine(voices = [{ voiceURI: 'urn:v1', name: 'V1', lang: 'en-GB', localService: true }]) {
  const spoken: FakeUtterance[] = [];
  const synthesis = {
    getVoices: () => voices as SpeechSynthesisVoice[],
    speak: (u: FakeUtterance) => spoken.push(u),
    cancel: vi.fn(),
    resume: vi.fn(),
    addEventListener: vi.fn(),
    removeEventListener: vi.fn(),
    speaking: false,
  };
  const engine = new WebSpeechEngine(
    synthesis as unknown as SpeechSynthesis,
    FakeUtterance as unknown as new (text: string) => SpeechSynthesisUtterance,
  );
  return { engine, spoken, synthesis };
}

describe('WebSpeechEngine', () => {
  it('speaks with the chosen voice and reports word boundaries', () => {
    const { engine, spoken } = webEngine();
    const boundaries: number[] = [];
    engine.speak('Hello world', { ...callbacks().options, voiceId: 'urn:v1', rate: 1.5, lang: 'en', onBoundary: (i) => boundaries.push(i) });
    const u = spoken[0]!;
    expect([u.voice?.name, u.rate, u.lang]).toEqual(['V1', 1.5, 'en']);
    u.onboundary?.({ name: 'word', charIndex: 6 });
    u.onboundary?.({ name: 'sentence', charIndex: 0 });
    u.onboundary?.({ charIndex: 3 });
    expect(boundaries).toEqual([6, 3]);
  });

  it('tells voices apart by name where the web view gives them all an empty URI', () => {
    const voices = ['kal', 'slt'].map((name) => ({ voiceURI: '', name, lang: 'en-US', localService: false }));
    const { engine, spoken } = webEngine(voices);
    expect(engine.getVoices().map((v) => v.id)).toEqual(['kal', 'slt']);
    engine.speak('Hello', { ...callbacks().options, voiceId: 'slt' });
    expect(spoken[0]!.voice?.name).toBe('slt');
  });

  it('keeps its own cancels silent but reports a cancel it did not ask for', () => {
    const { engine, spoken } = webEngine();
    const first = callbacks();
    engine.speak('One', first.options);
    engine.speak('Two', callbacks().options);
    spoken[0]!.onerror?.({ error: 'interrupted' });
    expect(first.log).toEqual([]);

    const second = callbacks();
    engine.speak('Three', second.options);
    spoken[2]!.onerror?.({ error: 'canceled' });
    expect(second.log).toEqual(['error:canceled']);
  });

  it('fails an utterance that never starts, and keeps one that did', () => {
    vi.useFakeTimers();
    try {
      const { engine, spoken } = webEngine();
      const silent = callbacks();
      engine.speak('Nobody hears this', silent.options);
      vi.advanceTimersByTime(START_TIMEOUT_MS - 1);
      expect(silent.log).toEqual([]);
      vi.advanceTimersByTime(1);
      expect(silent.log).toEqual([`error:${NOT_STARTED}`]);

      const heard = callbacks();
      engine.speak('Heard', heard.options);
      spoken[1]!.onstart?.();
      vi.advanceTimersByTime(START_TIMEOUT_MS * 2);
      spoken[1]!.onend?.();
      expect(heard.log).toEqual(['end']);
    } finally {
      vi.useRealTimers();
    }
  });

  // The web view can lose a started utterance's end (a cancel at its very start): reading must go on.
  it.each([
    { name: 'no boundary, normal rate', text: 'Dogs run.', rate: 1, boundaryAt: null, lastEventMs: 0, left: 9 },
    { name: 'no boundary, double rate', text: 'Dogs run.', rate: 2, boundaryAt: null, lastEventMs: 0, left: 4.5 },
    { name: 'from the last word boundary', text: 'Birds sing all day.', rate: 1, boundaryAt: 6, lastEventMs: 8000, left: 13 },
  ])('ends a started utterance whose end never comes: $name', ({ text, rate, boundaryAt, lastEventMs, left }) => {
    vi.useFakeTimers();
    try {
      const { engine, spoken, synthesis } = webEngine();
      const lost = callbacks();
      engine.speak(text, { ...lost.options, rate, onBoundary: (i) => lost.log.push(`boundary:${i}`) });
      spoken[0]!.onstart?.();
      if (boundaryAt !== null) {
        vi.advanceTimersByTime(lastEventMs);
        spoken[0]!.onboundary?.({ name: 'word', charIndex: boundaryAt });
      }
      const deadline = END_MARGIN_MS + left * MS_PER_CHARACTER;
      vi.advanceTimersByTime(deadline - 1);
      expect(lost.log).toEqual(boundaryAt === null ? [] : ['boundary:6']);
      const cancels = synthesis.cancel.mock.calls.length;
      vi.advanceTimersByTime(1);
      expect(lost.log.filter((l) => l === 'end')).toEqual(['end']);
      expect(synthesis.cancel.mock.calls.length).toBe(cancels + 1);
      // An end that still comes late is not a second one.
      spoken[0]!.onend?.();
      expect(lost.log.filter((l) => l === 'end')).toEqual(['end']);
    } finally {
      vi.useRealTimers();
    }
  });

  it('queues an utterance a moment after cancelling one that was speaking, unless stopped first', () => {
    vi.useFakeTimers();
    try {
      const { engine, spoken, synthesis } = webEngine();
      engine.speak('One', callbacks().options);
      synthesis.speaking = true;
      engine.speak('Two', callbacks().options);
      expect(spoken.map((u) => u.text)).toEqual(['One']);
      vi.advanceTimersByTime(0);
      expect(spoken.map((u) => u.text)).toEqual(['One', 'Two']);
      engine.speak('Three', callbacks().options);
      engine.stop();
      vi.advanceTimersByTime(START_TIMEOUT_MS);
      expect(spoken.map((u) => u.text)).toEqual(['One', 'Two']);
    } finally {
      vi.useRealTimers();
    }
  });

  it('reports that speech is not available without synthesis', () => {
    const { log, options } = callbacks();
    new WebSpeechEngine(null, null).speak('Hi', options);
    expect(log).toEqual(['error:Speech synthesis is not available']);
  });
});

function recording(name: string, supported = true, voices: { id: string; local: boolean }[] = []): SpeechEngine & { calls: string[] } {
  const calls: string[] = [];
  return {
    calls,
    isSupported: supported,
    getVoices: () => voices.map((v) => ({ ...v, name: v.id, lang: 'en' })),
    subscribeVoices: () => () => {},
    speak: (text) => calls.push(`${name}:speak:${text}`),
    prime: (text) => calls.push(`${name}:prime:${text}`),
    pause: () => {
      calls.push(`${name}:pause`);
      return false;
    },
    resume: () => calls.push(`${name}:resume`),
    stop: () => calls.push(`${name}:stop`),
  };
}

describe('createSpeechEngine', () => {
  it.each([
    ['system:A', 'system'],
    ['google:de', 'online'],
    ['urn:web', 'web'],
    [undefined, 'web'],
  ])('routes %s to the %s engine', (voiceId, want) => {
    const engines = { web: recording('web'), system: recording('system'), online: recording('online') };
    const engine = createSpeechEngine(engines);
    engine.speak('x', { ...callbacks().options, voiceId });
    engine.prime?.('y', { voiceId, rate: 1 });
    engine.pause();
    const all = [...engines.web.calls, ...engines.system.calls, ...engines.online.calls];
    expect(all).toEqual([`${want}:speak:x`, `${want}:prime:y`, `${want}:pause`]);
  });

  it('routes a system voice to the web view when the system engine is unsupported, and stops all three', () => {
    const engines = { web: recording('web'), system: recording('system', false), online: recording('online') };
    const engine = createSpeechEngine(engines);
    engine.speak('x', { ...callbacks().options, voiceId: 'system:A' });
    engine.stop();
    expect([engines.web.calls, engines.system.calls, engines.online.calls]).toEqual([
      ['web:speak:x', 'web:stop'],
      ['system:stop'],
      ['online:stop'],
    ]);
  });

  it('lists system voices instead of web-view ones when there are any, online voices last', () => {
    const web = recording('web', true, [{ id: 'w', local: true }]);
    const online = recording('online', true, [{ id: 'google:en', local: false }]);
    expect(createSpeechEngine({ web, system: recording('system', true, [{ id: 'system:s', local: true }]), online }).getVoices().map((v) => v.id)).toEqual(['system:s', 'google:en']);
    expect(createSpeechEngine({ web, system: recording('system'), online }).getVoices().map((v) => v.id)).toEqual(['w', 'google:en']);
  });
});
