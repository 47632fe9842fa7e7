import type { PrimeOptions, SpeakOptions, SpeechEngine, VoiceOption } from '../model/types';
import { isOnlineVoice, OnlineSpeechEngine } from './online';
import { SYSTEM_PREFIX, SystemSpeechEngine } from './system';
import { WebSpeechEngine } from './webSpeech';

export interface SpeechEngines {
  web: SpeechEngine;
  system: SpeechEngine;
  online: SpeechEngine;
}

/** One engine over the three, routing each sentence by its voice id. */
export function createSpeechEngine(
  engines: SpeechEngines = { web: new WebSpeechEngine(), system: new SystemSpeechEngine(), online: new OnlineSpeechEngine() },
): SpeechEngine {
  const { web, system, online } = engines;
  const all = [web, system, online];
  let current: SpeechEngine = web;
  const route = (voiceId: string | undefined): SpeechEngine => {
    if (voiceId?.startsWith(SYSTEM_PREFIX) && system.isSupported) return system;
    if (voiceId !== undefined && isOnlineVoice(voiceId) && online.isSupported) return online;
    return web;
  };
  return {
    get isSupported() {
      return all.some((e) => e.isSupported);
    },
    getVoices(): VoiceOption[] {
      const systemVoices = system.getVoices();
      return [...(systemVoices.length > 0 ? systemVoices : web.getVoices()), ...online.getVoices()];
    },
    subscribeVoices(listener) {
      const unsubscribe = all.map((e) => e.subscribeVoices(listener));
      return () => unsubscribe.forEach((u) => u());
    },
    speak(text: string, options: SpeakOptions) {
      current = route(options.voiceId);
      current.speak(text, options);
    },
    prime(text: string, options: PrimeOptions) {
      route(options.voiceId).prime?.(text, options);
    },
    setPlaybackRate(rate: number) {
      current.setPlaybackRate?.(rate);
    },
    pause: () => current.pause(),
    resume: () => current.resume(),
    stop: () => all.forEach((e) => e.stop()),
  };
}
