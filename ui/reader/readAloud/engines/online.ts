import { synthesizeSpeech } from '../../../shell/bridge/direct';
import { cutIntoPieces } from '../model/sentences';
import type { SpeakOptions, SpeechEngine, VoiceOption } from '../model/types';
import { type AudioFactory, clamp, htmlAudioClip, PieceSequence } from './audio';

export const ONLINE_PREFIX = 'google:';
/** The web speech service takes at most this many characters per request. */
export const ONLINE_PIECE_LIMIT = 200;

const LANGUAGES: readonly (readonly [string, string])[] = [
  ['en', 'English'],
  ['ru', 'Russian'],
  ['uk', 'Ukrainian'],
  ['de', 'German'],
  ['fr', 'French'],
  ['es', 'Spanish'],
  ['it', 'Italian'],
  ['pt', 'Portuguese'],
  ['nl', 'Dutch'],
  ['pl', 'Polish'],
  ['tr', 'Turkish'],
  ['cs', 'Czech'],
  ['sv', 'Swedish'],
  ['ja', 'Japanese'],
  ['ko', 'Korean'],
  ['zh-CN', 'Chinese'],
  ['ar', 'Arabic'],
  ['hi', 'Hindi'],
];

const VOICES: VoiceOption[] = LANGUAGES.map(([code, name]) => ({
  id: ONLINE_PREFIX + code,
  name: `Google ${name}`,
  lang: code,
  local: false,
}));

export const isOnlineVoice = (id: string) => id.startsWith(ONLINE_PREFIX);

/** Voices of the web speech service, reached through the core. */
export class OnlineSpeechEngine implements SpeechEngine {
  readonly isSupported = true;
  private readonly sequence: PieceSequence;

  constructor(
    private readonly synthesize: (text: string, language: string) => Promise<ArrayBuffer> = synthesizeSpeech,
    makeClip: AudioFactory = htmlAudioClip,
  ) {
    this.sequence = new PieceSequence(makeClip, 'audio/mpeg');
  }

  getVoices(): VoiceOption[] {
    return VOICES;
  }

  subscribeVoices(): () => void {
    return () => {};
  }

  speak(text: string, options: SpeakOptions): void {
    const voiceId = options.voiceId ?? '';
    const language = isOnlineVoice(voiceId) ? voiceId.slice(ONLINE_PREFIX.length) : (options.lang ?? 'en');
    const pieces = cutIntoPieces(text, ONLINE_PIECE_LIMIT).map((piece) => () => this.synthesize(piece, language));
    this.sequence.play(pieces, clamp(options.rate, 0.5, 4), options);
  }

  setPlaybackRate(rate: number): void {
    this.sequence.setRate(clamp(rate, 0.5, 4));
  }

  pause(): boolean {
    return this.sequence.pause();
  }

  resume(): void {
    this.sequence.resume();
  }

  stop(): void {
    this.sequence.stop();
  }
}
