import { errorText } from '../../../kit/model/errorText';

/** One playable audio clip; `release` frees what the clip holds (its object URL). */
export interface AudioClip {
  playbackRate: number;
  readonly ended: boolean;
  play(): Promise<void>;
  pause(): void;
  onended: (() => void) | null;
  onerror: (() => void) | null;
  release(): void;
}

export type AudioFactory = (bytes: ArrayBuffer, type: string) => AudioClip;

/** Plays bytes through an audio element with pitch preserved. */
export const htmlAudioClip: AudioFactory = (bytes, type) => {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const audio = new Audio(url);
  audio.preservesPitch = true;
  return {
    get playbackRate() {
      return audio.playbackRate;
    },
    set playbackRate(rate: number) {
      audio.playbackRate = rate;
    },
    get ended() {
      return audio.ended;
    },
    play: () => audio.play(),
    pause: () => audio.pause(),
    set onended(handler: (() => void) | null) {
      audio.onended = handler;
    },
    get onended() {
      return null;
    },
    set onerror(handler: (() => void) | null) {
      audio.onerror = handler;
    },
    get onerror() {
      return null;
    },
    release: () => {
      audio.onended = null;
      audio.onerror = null;
      audio.pause();
      audio.removeAttribute('src');
      URL.revokeObjectURL(url);
    },
  };
};

export interface PieceCallbacks {
  onEnd: () => void;
  onError: (message: string) => void;
}

export type PieceFetch = () => Promise<ArrayBuffer>;

/**
 * Plays fetched audio pieces one after another under a generation of its own, so that a
 * piece of an abandoned run is never played.
 */
export class PieceSequence {
  private generation = 0;
  private clip: AudioClip | null = null;
  private settle: ((ok: boolean) => void) | null = null;
  private paused = false;
  private speaking = false;
  private rate = 1;

  constructor(
    private readonly makeClip: AudioFactory,
    private readonly type: string,
  ) {}

  play(pieces: PieceFetch[], rate: number, callbacks: PieceCallbacks): void {
    this.stop();
    this.speaking = true;
    this.rate = rate;
    void this.run(pieces, this.generation, callbacks);
  }

  setRate(rate: number): void {
    this.rate = rate;
    if (this.clip) this.clip.playbackRate = rate;
  }

  /** True while speaking: the audio stays where it is and `resume` goes on from there. */
  pause(): boolean {
    if (!this.speaking) return false;
    this.paused = true;
    this.clip?.pause();
    return true;
  }

  resume(): void {
    if (!this.paused) return;
    this.paused = false;
    if (this.clip && !this.clip.ended) this.start(this.clip);
  }

  stop(): void {
    this.generation += 1;
    this.speaking = false;
    this.paused = false;
    this.clip?.release();
    this.clip = null;
    this.settle?.(true);
    this.settle = null;
  }

  private start(clip: AudioClip): void {
    clip.play().catch((error: unknown) => {
      // A play cut short by a pause is not a failure.
      if (this.paused || (error instanceof DOMException && error.name === 'AbortError')) return;
      if (this.clip === clip) this.settle?.(false);
    });
  }

  private async run(pieces: PieceFetch[], generation: number, callbacks: PieceCallbacks): Promise<void> {
    await Promise.resolve();
    for (const fetchPiece of pieces) {
      if (generation !== this.generation) return;
      let bytes: ArrayBuffer;
      try {
        bytes = await fetchPiece();
      } catch (error) {
        if (generation !== this.generation) return;
        this.speaking = false;
        callbacks.onError(errorText(error));
        return;
      }
      if (generation !== this.generation) return;
      const clip = this.makeClip(bytes, this.type);
      clip.playbackRate = this.rate;
      this.clip = clip;
      const ok = await new Promise<boolean>((done) => {
        this.settle = done;
        clip.onended = () => done(true);
        clip.onerror = () => done(false);
        if (!this.paused) this.start(clip);
      });
      if (generation !== this.generation) return;
      this.settle = null;
      clip.release();
      this.clip = null;
      if (!ok) {
        this.speaking = false;
        callbacks.onError('audio playback failed');
        return;
      }
    }
    if (generation !== this.generation) return;
    this.speaking = false;
    callbacks.onEnd();
  }
}

export const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));
