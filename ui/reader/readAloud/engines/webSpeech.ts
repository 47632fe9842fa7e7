import type { SpeakOptions, SpeechEngine, VoiceOption } from '../model/types';

type Synthesis = Pick<SpeechSynthesis, 'getVoices' | 'speak' | 'cancel' | 'resume' | 'addEventListener' | 'removeEventListener'>;
type UtteranceConstructor = new (text: string) => SpeechSynthesisUtterance;

const webSynthesis = (): Synthesis | null => (typeof speechSynthesis === 'undefined' ? null : speechSynthesis);
const webUtterance = (): UtteranceConstructor | null =>
  typeof SpeechSynthesisUtterance === 'undefined' ? null : SpeechSynthesisUtterance;

/** The web view's own speech synthesis; it may have few voices or none. */
export class WebSpeechEngine implements SpeechEngine {
  /** The utterance whose events count; cleared before this engine cancels it itself. */
  private current: SpeechSynthesisUtterance | null = null;

  constructor(
    private readonly synthesis: Synthesis | null = webSynthesis(),
    private readonly Utterance: UtteranceConstructor | null = webUtterance(),
  ) {}

  get isSupported(): boolean {
    return this.synthesis !== null && this.Utterance !== null;
  }

  getVoices(): VoiceOption[] {
    return (this.synthesis?.getVoices() ?? []).map((v) => ({ id: v.voiceURI, name: v.name, lang: v.lang, local: v.localService }));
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
    this.stop();
    const utterance = new Utterance(text);
    const voice = synthesis.getVoices().find((v) => v.voiceURI === options.voiceId);
    if (voice) utterance.voice = voice;
    if (options.lang) utterance.lang = options.lang;
    utterance.rate = options.rate ?? 1;
    utterance.pitch = options.pitch ?? 1;
    utterance.onboundary = (event) => {
      if (this.current === utterance && (!event.name || event.name === 'word')) options.onBoundary?.(event.charIndex);
    };
    utterance.onend = () => {
      if (this.current !== utterance) return;
      this.current = null;
      options.onEnd();
    };
    // Our own cancels detach the utterance first, so an "interrupted" or "canceled" that still
    // reaches the current one came from elsewhere: reported, so reading never waits for ever.
    utterance.onerror = (event) => {
      if (this.current !== utterance) return;
      this.current = null;
      options.onError(event.error || 'speech error');
    };
    this.current = utterance;
    synthesis.speak(utterance);
  }

  /** The web view cannot pause reliably: the controller restarts from the last word boundary. */
  pause(): boolean {
    return false;
  }

  resume(): void {
    this.synthesis?.resume();
  }

  stop(): void {
    this.current = null;
    this.synthesis?.cancel();
  }
}
