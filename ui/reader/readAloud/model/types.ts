export type VoiceQuality = 'default' | 'enhanced' | 'premium';

export interface VoiceOption {
  /** Web-view voice URI, "google:" + language code, or "system:" + system voice id. */
  id: string;
  name: string;
  lang: string;
  /** Works on this device without sending the text anywhere. */
  local: boolean;
  quality?: VoiceQuality;
}

export interface SpeakOptions {
  voiceId?: string;
  /** 1 = normal. */
  rate: number;
  /** 1 = normal. */
  pitch: number;
  lang?: string;
  /** Character index within the spoken text. */
  onBoundary?: (index: number) => void;
  onEnd: () => void;
  onError: (message: string) => void;
}

export interface PrimeOptions {
  voiceId?: string;
  rate: number;
  lang?: string;
}

export interface SpeechEngine {
  readonly isSupported: boolean;
  getVoices(): VoiceOption[];
  subscribeVoices(listener: () => void): () => void;
  speak(text: string, options: SpeakOptions): void;
  prime?(text: string, options: PrimeOptions): void;
  setPlaybackRate?(rate: number): void;
  /** True when the audio was paused in place and can be resumed. */
  pause(): boolean;
  resume(): void;
  stop(): void;
}

export interface ReadAloudSource {
  /** Units are numbered from 1. */
  unitCount: number;
  locale?: string;
  getUnitText(unit: number): Promise<string>;
  reveal?(unit: number): void;
}

export interface ReadAloudOptions {
  unit?: number;
  charOffset?: number;
  endUnit?: number;
  /** Absent: the end of endUnit. */
  endOffset?: number;
}

/** Offsets count UTF-16 code units of the unit text; end = start + text.length. */
export interface Sentence {
  text: string;
  start: number;
  end: number;
}

export interface ActiveSentence extends Sentence {
  unit: number;
  index: number;
}

export type ReadAloudStatus = 'idle' | 'loading' | 'playing' | 'paused';

export interface ReadAloudState {
  status: ReadAloudStatus;
  active: ActiveSentence | null;
}
