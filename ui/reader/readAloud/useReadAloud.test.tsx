import { act, renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { readingPreferencesStore, resetReadingPreferencesStore } from '../model/preferences';
import type { ReadAloudSource, SpeakOptions, SpeechEngine, VoiceOption } from './model/types';

const notices = vi.hoisted(() => ({ info: vi.fn(), error: vi.fn() }));
vi.mock('../../kit/components/Notices', () => ({ toast: notices }));

const listed: VoiceOption[] = [
  { id: 'system:Afrikaans', name: 'Afrikaans', lang: 'af', local: true },
  { id: 'system:English', name: 'English', lang: 'en-US', local: true },
];

/** Records every utterance; the test ends them. */
const engine = vi.hoisted(() => {
  const spoken: { text: string; options: SpeakOptions }[] = [];
  const rates: number[] = [];
  return { spoken, rates };
});

vi.mock('./engines/createSpeechEngine', () => ({
  createSpeechEngine: (): SpeechEngine => ({
    isSupported: true,
    getVoices: () => listed,
    subscribeVoices: () => () => {},
    speak: (text, options) => engine.spoken.push({ text, options }),
    setPlaybackRate: (rate) => engine.rates.push(rate),
    pause: () => true,
    resume: () => {},
    stop: () => {},
  }),
}));

const { useReadAloud, VOICE_GONE_NOTICE } = await import('./useReadAloud');

const source: ReadAloudSource = { unitCount: 1, locale: 'en', getUnitText: () => Promise.resolve('One. Two. Three.') };
const flush = () => act(() => new Promise((done) => setTimeout(done, 0)));

beforeEach(() => {
  localStorage.clear();
  resetReadingPreferencesStore();
  engine.spoken.length = 0;
  engine.rates.length = 0;
  notices.info.mockClear();
});

describe('useReadAloud', () => {
  it('reads with the automatic voice when the stored one is gone, and says so once', async () => {
    readingPreferencesStore().update({ ttsVoiceUri: 'system:Gone' });
    const { result } = renderHook(() => useReadAloud());
    act(() => result.current.start(source));
    await flush();
    act(() => engine.spoken[0]!.options.onEnd());
    await flush();
    expect(engine.spoken.map((s) => [s.text, s.options.voiceId])).toEqual([
      ['One.', 'system:English'],
      ['Two.', 'system:English'],
    ]);
    expect(notices.info.mock.calls).toEqual([[VOICE_GONE_NOTICE]]);
  });

  it('applies a speed change at once to the sentence being spoken', async () => {
    const { result } = renderHook(() => useReadAloud());
    act(() => result.current.start(source));
    await flush();
    expect(result.current.status).toBe('playing');
    act(() => readingPreferencesStore().update({ ttsRate: 2 }));
    expect(engine.rates).toEqual([2]);
  });
});
