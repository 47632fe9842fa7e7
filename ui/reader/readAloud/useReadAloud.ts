import { useCallback, useEffect, useState } from 'react';
import { toast } from '../../kit/components/Notices';
import { createSpeechEngine } from './engines/createSpeechEngine';
import { ReadAloudController } from './model/controller';
import { readingPreferencesStore } from '../model/preferences';
import type { ReadAloudOptions, ReadAloudSource, ReadAloudState, SpeechEngine, VoiceOption } from './model/types';
import { speakingVoice } from './model/voices';

export interface ReadAloud extends ReadAloudState {
  supported: boolean;
  voices: VoiceOption[];
  start: (source: ReadAloudSource, options?: ReadAloudOptions) => void;
  toggle: () => void;
  next: () => void;
  prev: () => void;
  stop: () => void;
}

export const VOICE_GONE_NOTICE = 'The chosen voice is no longer available; reading with the automatic voice.';

const appLanguage = () => (typeof navigator === 'undefined' ? 'en' : navigator.language || 'en');

/** The engine's voices at mount, on every voice-change notice and once more 250 ms later. */
export function useSpeechVoices(engine: SpeechEngine): VoiceOption[] {
  const [voices, setVoices] = useState<VoiceOption[]>(() => engine.getVoices());
  useEffect(() => {
    const refresh = () => setVoices(engine.getVoices());
    refresh();
    const unsubscribe = engine.subscribeVoices(refresh);
    const timer = setTimeout(refresh, 250);
    return () => {
      unsubscribe();
      clearTimeout(timer);
    };
  }, [engine]);
  return voices;
}

/** One engine and one controller per reader; reading stops when the reader goes. */
export function useReadAloud(): ReadAloud {
  const [engine] = useState(createSpeechEngine);
  const [state, setState] = useState<ReadAloudState>({ status: 'idle', active: null });
  // Stored voices found missing, told once each while the reader is open.
  const [toldGone] = useState(() => new Set<string>());
  const [controller] = useState(
    () =>
      new ReadAloudController({
        engine,
        readPreferences: (locale) => {
          const prefs = readingPreferencesStore().get();
          const { voiceId, storedGone } = speakingVoice(prefs.ttsVoiceUri, engine.getVoices(), locale, appLanguage());
          if (storedGone && !toldGone.has(prefs.ttsVoiceUri)) {
            toldGone.add(prefs.ttsVoiceUri);
            toast.info(VOICE_GONE_NOTICE);
          }
          return { voiceId, rate: prefs.ttsRate, pitch: prefs.ttsPitch };
        },
        onState: setState,
        onError: (message) => toast.error(`Read aloud: ${message}`),
      }),
  );
  const voices = useSpeechVoices(engine);

  useEffect(() => {
    const store = readingPreferencesStore();
    let rate = store.get().ttsRate;
    const unsubscribe = store.subscribe(() => {
      const next = store.get().ttsRate;
      if (next !== rate) controller.setRate(next);
      rate = next;
    });
    return () => {
      unsubscribe();
      controller.stop();
    };
  }, [controller]);

  const start = useCallback((source: ReadAloudSource, options?: ReadAloudOptions) => void controller.start(source, options), [controller]);
  const toggle = useCallback(() => controller.toggle(), [controller]);
  const next = useCallback(() => controller.next(), [controller]);
  const prev = useCallback(() => void controller.prev(), [controller]);
  const stop = useCallback(() => controller.stop(), [controller]);

  return { ...state, supported: engine.isSupported, voices, start, toggle, next, prev, stop };
}
