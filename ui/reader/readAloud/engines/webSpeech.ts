import type { SpeakOptions, SpeechEngine, VoiceOption } from '../model/types';

type Synthesis = Pick<SpeechSynthesis, 'getVoices' | 'speak' | 'cancel' | 'resume' | 'addEventListener' | 'removeEventListener'> &
  Partial<Pick<SpeechSynthesis, 'speaking' | 'pending'>>;

/** An utterance that has not started by then never will (no voices, or dropped after a cancel). */
export const START_TIMEOUT_MS = 5000;
export const NOT_STARTED = 'speech did not start';

/**
 * How long a started utterance may go without ending, from its start or its last word boundary:
 * a margin plus four times a slow voice's pace for the characters still to speak. Past it the web
 * view has lost the utterance's end (seen after a cancel at an utterance's very start), and reading
 * goes on instead of waiting for ever.
 */
export const END_MARGIN_MS = 10_000;
export const MS_PER_CHARACTER = 250;
export const endTimeoutMs = (characters: number, rate: number): number =>
  END_MARGIN_MS + (Math.max(0, characters) * MS_PER_CHARACTER) / Math.max(rate, 0.1);
type UtteranceConstructor = new (text: string) => SpeechSynthesisUtterance;

/** A voice's id: its URI, or its name where the web view gives every voice the same empty URI. */
const webVoiceId = (voice: SpeechSynthesisVoice): string => voice.voiceURI || voice.name;

const webSynthesis = (): Synthesis | null => (typeof speechSynthesis === 'undefined' ? null : speechSynthesis);
const webUtterance = (): UtteranceConstructor | null =>
  typeof SpeechSynthesisUtterance === 'undefined' ? null : SpeechSynthesisUtterance;

/** The web view's own speech synthesis; it may have few voices or none. */
export class WebSpeechEngine implements SpeechEngine {
  /** The utterance whose events count; cleared before this engine cancels it itself. */
  private current: SpeechSynthesisUtterance | null = null;
  /** Fails an utterance that does not start, then ends one whose end never comes. */
  private watch: ReturnType<typeof setTimeout> | null = null;
  private queued: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly synthesis: Synthesis | null = webSynthesis(),
    private readonly Utterance: UtteranceConstructor | null = webUtterance(),
  ) {}

  get isSupported(): boolean {
    return this.synthesis !== null && this.Utterance !== null;
  }

  getVoices(): VoiceOption[] {
    return (this.synthesis?.getVoices() ?? []).map((v) => ({ id: webVoiceId(v), name: v.name, lang: v.lang, local: v.localService }));
  }

  subscribeVoices(listener: () => void): () => void {
    const synthesis = this.synthesis;
    if (!synthesis) return () => {};
    synthesis.addEventListener('voiceschanged', listener);
    return () => synthesis.removeEventListener('voiceschanged', listener);
  }

  speak(text: string, options: SpeakOptions): void {
    const { synthesis, Utterance } = this;
    if (!synthesis || !Utterance) {
      options.onError('Speech synthesis is not available');
      return;
    }
    // Some web views drop an utterance queued right after a cancel: it is queued a moment later.
    const busy = Boolean(synthesis.speaking || synthesis.pending);
    this.stop();
    const utterance = new Utterance(text);
    const voice = synthesis.getVoices().find((v) => webVoiceId(v) === options.voiceId);
    if (voice) utterance.voice = voice;
    if (options.lang) utterance.lang = options.lang;
    utterance.rate = options.rate ?? 1;
    utterance.pitch = options.pitch ?? 1;
    const rate = utterance.rate;
    const endLost = () => {
      if (this.current !== utterance) return;
      this.stop();
      options.onEnd();
    };
    utterance.onboundary = (event) => {
      if (this.current !== utterance) return;
      this.arm(endLost, endTimeoutMs(text.length - event.charIndex, rate));
      if (!event.name || event.name === 'word') options.onBoundary?.(event.charIndex);
    };
    utterance.onstart = () => {
      if (this.current === utterance) this.arm(endLost, endTimeoutMs(text.length, rate));
    };
    utterance.onend = () => {
      if (this.current !== utterance) return;
      this.settle();
      options.onEnd();
    };
    // Our own cancels detach the utterance first, so an "interrupted" or "canceled" that still
    // reaches the current one came from elsewhere: reported, so reading never waits for ever.
    utterance.onerror = (event) => {
      if (this.current !== utterance) return;
      this.settle();
      options.onError(event.error || 'speech error');
    };
    this.current = utterance;
    // Without a start the controller would wait for ever, so the utterance fails instead.
    this.arm(() => {
      if (this.current !== utterance) return;
      this.stop();
      options.onError(NOT_STARTED);
    }, START_TIMEOUT_MS);
    if (busy) {
      this.queued = setTimeout(() => {
        this.queued = null;
        if (this.current === utterance) synthesis.speak(utterance);
      }, 0);
    } else synthesis.speak(utterance);
  }

  private arm(then: () => void, ms: number): void {
    this.disarm();
    this.watch = setTimeout(then, ms);
  }

  private disarm(): void {
    if (this.watch !== null) clearTimeout(this.watch);
    this.watch = null;
  }

  /** The current utterance is over: its events no longer count. */
  private settle(): void {
    this.current = null;
    this.disarm();
  }

  /** The web view cannot pause reliably: the controller restarts from the last word boundary. */
  pause(): boolean {
    return false;
  }

  resume(): void {
    this.synthesis?.resume();
  }

  stop(): void {
    this.settle();
    if (this.queued !== null) clearTimeout(this.queued);
    this.queued = null;
    this.synthesis?.cancel();
  }
}
