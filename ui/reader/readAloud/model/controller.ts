import { errorText } from '../../../kit/model/errorText';
import { splitSentences } from './sentences';
import type {
  ActiveSentence,
  ReadAloudOptions,
  ReadAloudSource,
  ReadAloudState,
  ReadAloudStatus,
  Sentence,
  SpeechEngine,
} from './types';

/** The voice, rate and pitch a sentence is spoken with; read afresh for every sentence. */
export interface SpeechPreferences {
  /** Undefined: the engine's own choice. */
  voiceId?: string;
  rate: number;
  pitch: number;
}

export interface ReadAloudControllerOptions {
  engine: SpeechEngine;
  /** Given the source's locale. */
  readPreferences: (locale: string | undefined) => SpeechPreferences;
  onState: (state: ReadAloudState) => void;
  onError: (message: string) => void;
}

interface Bound {
  unit: number;
  offset: number;
}

const NO_END: Bound = { unit: Infinity, offset: Infinity };

/** Speaks a source sentence by sentence; every abandoned run bumps the generation. */
export class ReadAloudController {
  private readonly engine: SpeechEngine;
  private readonly readPreferences: ReadAloudControllerOptions['readPreferences'];
  private readonly onState: ReadAloudControllerOptions['onState'];
  private readonly onError: ReadAloudControllerOptions['onError'];

  private source: ReadAloudSource | null = null;
  private unit = 0;
  private sentences: Sentence[] = [];
  private index = 0;
  private status: ReadAloudStatus = 'idle';
  private startBound: Bound | null = null;
  private endBound: Bound = NO_END;
  private generation = 0;
  private resumeOffset = 0;
  private pausedInPlace = false;
  private pauseRequested = false;
  private fetching = false;

  constructor(options: ReadAloudControllerOptions) {
    this.engine = options.engine;
    this.readPreferences = options.readPreferences;
    this.onState = options.onState;
    this.onError = options.onError;
  }

  async start(source: ReadAloudSource, options: ReadAloudOptions = {}): Promise<void> {
    this.abandon();
    this.source = source;
    this.sentences = [];
    this.index = 0;
    this.endBound = options.endUnit === undefined ? NO_END : { unit: options.endUnit, offset: options.endOffset ?? Infinity };
    this.startBound =
      options.charOffset === undefined ? null : { unit: Math.max(1, options.unit ?? 1), offset: options.charOffset };
    this.status = 'loading';
    this.publish();

    const generation = this.generation;
    const first = Math.min(Math.max(options.unit ?? 1, 1), source.unitCount);
    // The first unit is current while it loads, so next and prev step from it.
    this.unit = first;
    const found = await this.loadForward(first);
    if (generation !== this.generation) return;
    if (!found) {
      this.stop();
      return;
    }
    if (options.charOffset !== undefined && this.unit === first) {
      const at = this.sentences.findIndex((s) => s.end > options.charOffset!);
      this.index = at < 0 ? 0 : at;
    }
    this.continueReading();
  }

  /** Loads units from `from` on until one has sentences; false when none has, or the run was abandoned. */
  private async loadForward(from: number): Promise<boolean> {
    const source = this.source;
    if (!source) return false;
    const generation = this.generation;
    for (let u = from; u <= source.unitCount && u <= this.endBound.unit; u += 1) {
      const loaded = await this.loadUnit(u, false);
      if (generation !== this.generation) return false;
      if (loaded && this.sentences.length > 0) return true;
    }
    return false;
  }

  toggle(): void {
    switch (this.status) {
      case 'loading':
        this.pauseRequested = true;
        this.status = 'paused';
        this.publish();
        return;
      case 'playing': {
        const inPlace = this.engine.pause();
        if (!inPlace) {
          this.generation += 1;
          this.engine.stop();
        }
        this.pausedInPlace = inPlace;
        this.status = 'paused';
        this.publish();
        return;
      }
      case 'paused':
        if (this.pauseRequested) {
          this.pauseRequested = false;
          if (this.fetching) {
            this.status = 'loading';
            this.publish();
          } else this.speakCurrent();
        } else if (this.pausedInPlace) {
          this.pausedInPlace = false;
          this.status = 'playing';
          this.engine.resume();
          this.publish();
        } else this.speakCurrent();
        return;
      case 'idle':
        return;
    }
  }

  next(): void {
    if (!this.source || this.status === 'idle') return;
    this.abandon();
    void this.advance();
  }

  async prev(): Promise<void> {
    if (!this.source || this.status === 'idle') return;
    this.abandon();
    if (this.index > 0) {
      this.index -= 1;
      this.speakCurrent();
      return;
    }
    const generation = this.generation;
    const before = { unit: this.unit, sentences: this.sentences };
    for (let u = this.unit - 1; u >= 1; u -= 1) {
      const loaded = await this.loadUnit(u, true);
      if (generation !== this.generation) return;
      if (loaded && this.sentences.length > 0) {
        this.continueReading();
        return;
      }
    }
    if (generation !== this.generation) return;
    this.fetching = false;
    this.unit = before.unit;
    this.sentences = before.sentences;
    this.index = 0;
    this.resumeOffset = 0;
    if (this.sentences.length > 0) {
      this.speakCurrent();
      return;
    }
    // Pressed while the first unit was still loading: load it again.
    if (await this.loadForward(before.unit)) this.continueReading();
    else if (generation === this.generation) this.stop();
  }

  setRate(rate: number): void {
    if (this.status === 'playing' || (this.status === 'paused' && this.pausedInPlace)) this.engine.setPlaybackRate?.(rate);
  }

  stop(): void {
    this.generation += 1;
    this.engine.stop();
    this.source = null;
    this.sentences = [];
    this.index = 0;
    this.unit = 0;
    this.startBound = null;
    this.endBound = NO_END;
    this.resumeOffset = 0;
    this.pausedInPlace = false;
    this.pauseRequested = false;
    this.fetching = false;
    this.status = 'idle';
    this.publish();
  }

  /** New generation, engine stopped, resume offset and flags reset. */
  private abandon(): void {
    this.generation += 1;
    this.engine.stop();
    this.resumeOffset = 0;
    this.pausedInPlace = false;
    this.pauseRequested = false;
    this.fetching = false;
  }

  private clip(sentence: Sentence, unit: number): Sentence {
    let { text, start, end } = sentence;
    if (this.startBound && unit === this.startBound.unit && start < this.startBound.offset) {
      const cut = Math.min(this.startBound.offset - start, text.length);
      text = text.slice(cut);
      start += cut;
    }
    if (unit === this.endBound.unit && end > this.endBound.offset) {
      const cut = end - this.endBound.offset;
      text = text.slice(0, Math.max(0, text.length - cut));
      end = Math.max(start, this.endBound.offset);
    }
    return { text, start, end };
  }

  private pastEnd(sentence: Sentence, unit: number): boolean {
    return unit > this.endBound.unit || (unit === this.endBound.unit && sentence.start >= this.endBound.offset);
  }

  private publish(): void {
    let active: ActiveSentence | null = null;
    const sentence = this.sentences[this.index];
    if ((this.status === 'playing' || this.status === 'paused') && !this.fetching && sentence) {
      active = { unit: this.unit, index: this.index, ...this.clip(sentence, this.unit) };
    }
    this.onState({ status: this.status, active });
  }

  private async loadUnit(unit: number, fromLast: boolean): Promise<boolean> {
    const source = this.source;
    if (!source || unit < 1 || unit > source.unitCount) return false;
    const generation = this.generation;
    this.fetching = true;
    this.status = this.pauseRequested ? 'paused' : 'loading';
    this.publish();
    let text: string;
    try {
      text = await source.getUnitText(unit);
    } catch (error) {
      if (generation === this.generation) {
        this.onError(errorText(error));
        this.stop();
      }
      return false;
    }
    if (generation !== this.generation) return false;
    this.fetching = false;
    this.unit = unit;
    this.sentences = splitSentences(text, source.locale);
    this.index = fromLast ? Math.max(0, this.sentences.length - 1) : 0;
    this.resumeOffset = 0;
    if (this.sentences.length > 0) source.reveal?.(unit);
    return true;
  }

  private continueReading(): void {
    if (this.pauseRequested) {
      this.status = 'paused';
      this.publish();
    } else this.speakCurrent();
  }

  private speakCurrent(): void {
    const sentence = this.sentences[this.index];
    if (!sentence) return;
    if (this.pastEnd(sentence, this.unit)) {
      this.stop();
      return;
    }
    const base = this.clip(sentence, this.unit).text.trim();
    const rest = base.slice(this.resumeOffset);
    const skipped = this.resumeOffset + (rest.length - rest.trimStart().length);
    const text = rest.trim();
    if (text === '') {
      void this.advance();
      return;
    }
    this.status = 'playing';
    this.publish();
    const locale = this.source?.locale;
    const preferences = this.readPreferences(locale);
    const generation = this.generation;
    const current = () => generation === this.generation;
    this.engine.speak(text, {
      voiceId: preferences.voiceId,
      rate: preferences.rate,
      pitch: preferences.pitch,
      lang: locale,
      onBoundary: (i) => {
        if (current()) this.resumeOffset = Math.min(base.length, skipped + Math.max(0, i));
      },
      onEnd: () => {
        if (!current()) return;
        this.resumeOffset = 0;
        void this.advance();
      },
      onError: (message) => {
        if (!current()) return;
        this.onError(message);
        this.stop();
      },
    });
    this.primeNext(preferences, locale);
  }

  private primeNext(preferences: SpeechPreferences, locale: string | undefined): void {
    if (!this.engine.prime) return;
    const next = this.sentences[this.index + 1];
    if (!next || this.pastEnd(next, this.unit)) return;
    const text = this.clip(next, this.unit).text.trim();
    if (text !== '') this.engine.prime(text, { voiceId: preferences.voiceId, rate: preferences.rate, lang: locale });
  }

  private async advance(): Promise<void> {
    if (this.index + 1 < this.sentences.length) {
      this.index += 1;
      this.resumeOffset = 0;
      this.speakCurrent();
      return;
    }
    if (!this.source) return;
    const generation = this.generation;
    if (await this.loadForward(this.unit + 1)) this.continueReading();
    else if (generation === this.generation) this.stop();
  }
}
