import { listSystemVoices, synthesizeSystemSpeech } from '../../../shell/bridge/direct';
import type { SystemVoice } from '../../../shell/bridge/types';
import { cutIntoPieces } from '../model/sentences';
import type { PrimeOptions, SpeakOptions, SpeechEngine, VoiceOption } from '../model/types';
import { type AudioFactory, clamp, htmlAudioClip, type PieceFetch, PieceSequence } from './audio';

export const SYSTEM_PREFIX = 'system:';
/** The core refuses longer system texts. */
export const SYSTEM_PIECE_LIMIT = 1000;

export interface SystemSpeechCalls {
  listVoices: () => Promise<SystemVoice[]>;
  synthesize: (text: string, voice: string, rate: number) => Promise<ArrayBuffer>;
}

const coreCalls: SystemSpeechCalls = { listVoices: listSystemVoices, synthesize: synthesizeSystemSpeech };

const voiceName = (id: string | undefined) => (id?.startsWith(SYSTEM_PREFIX) ? id.slice(SYSTEM_PREFIX.length) : '');
const primeKey = (voiceId: string | undefined, rate: number, text: string) => `${voiceId ?? ''}|${rate}|${text}`;

/** The machine's own voices (the speech stand-in), synthesised by the core as WAV. */
export class SystemSpeechEngine implements SpeechEngine {
  private voices: VoiceOption[] = [];
  private listing: 'unasked' | 'asked' | 'loaded' | 'failed' = 'unasked';
  private readonly listeners = new Set<() => void>();
  private readonly sequence: PieceSequence;
  private synthesisRate = 1;
  private primed: { key: string; audio: Promise<ArrayBuffer> } | null = null;

  constructor(
    private readonly calls: SystemSpeechCalls = coreCalls,
    makeClip: AudioFactory = htmlAudioClip,
  ) {
    this.sequence = new PieceSequence(makeClip, 'audio/wav');
  }

  /** False once the listing failed or came back empty. */
  get isSupported(): boolean {
    return this.listing !== 'failed' && !(this.listing === 'loaded' && this.voices.length === 0);
  }

  getVoices(): VoiceOption[] {
    if (this.listing === 'unasked') this.load();
    return this.voices;
  }

  subscribeVoices(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  speak(text: string, options: SpeakOptions): void {
    this.synthesisRate = options.rate;
    const voice = voiceName(options.voiceId);
    const primed = this.primed?.key === primeKey(options.voiceId, options.rate, text) ? this.primed.audio : null;
    this.primed = null;
    const pieces: PieceFetch[] = cutIntoPieces(text, SYSTEM_PIECE_LIMIT).map((piece, i) => {
      const fresh = () => this.calls.synthesize(piece, voice, options.rate);
      return primed && i === 0 ? () => primed.catch(fresh) : fresh;
    });
    this.sequence.play(pieces, 1, options);
  }

  prime(text: string, options: PrimeOptions): void {
    if (!this.isSupported || text === '') return;
    const key = primeKey(options.voiceId, options.rate, text);
    if (this.primed?.key === key) return;
    const [first] = cutIntoPieces(text, SYSTEM_PIECE_LIMIT);
    if (first === undefined) return;
    const audio = this.calls.synthesize(first, voiceName(options.voiceId), options.rate);
    audio.catch(() => {});
    this.primed = { key, audio };
  }

  setPlaybackRate(rate: number): void {
    this.sequence.setRate(clamp(rate / this.synthesisRate, 0.25, 4));
  }

  pause(): boolean {
    return this.sequence.pause();
  }

  resume(): void {
    this.sequence.resume();
  }

  stop(): void {
    this.sequence.stop();
    this.primed = null;
  }

  private load(): void {
    this.listing = 'asked';
    this.calls.listVoices().then(
      (list) => {
        this.voices = list.map((v) => ({
          id: SYSTEM_PREFIX + v.id,
          name: v.name,
          lang: v.lang,
          local: true,
          quality: v.quality,
        }));
        this.listing = 'loaded';
        this.notify();
      },
      () => {
        this.listing = 'failed';
        this.notify();
      },
    );
  }

  private notify(): void {
    for (const listener of this.listeners) listener();
  }
}
