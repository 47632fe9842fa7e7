export type StreamStatus = 'idle' | 'streaming' | 'done' | 'error';

export interface LlmStreamState {
  status: StreamStatus;
  /** The answer text shown so far. */
  text: string;
  /** The error text in the error state. */
  message: string;
}

export const idleStream: LlmStreamState = { status: 'idle', text: '', message: '' };

type Listener = () => void;

/** Runs `flush` once, soon; returns a function that calls it off. */
export type Schedule = (flush: () => void) => () => void;

// Pieces arrive faster than frames are drawn: they are shown together once a frame.
const nextFrame: Schedule = (flush) => {
  if (typeof requestAnimationFrame === 'function') {
    const id = requestAnimationFrame(flush);
    return () => cancelAnimationFrame(id);
  }
  const id = setTimeout(flush, 16);
  return () => clearTimeout(id);
};

/**
 * The state of one streamed request at a time. Pieces, results and failures count only for the
 * current request id; anything of an earlier request is dropped. Subscribers are told of every
 * change, so a component can follow the text alone without its parents re-rendering. Pieces are
 * gathered and shown at most once per `schedule` call (a frame); the end of a request shows them
 * at once.
 */
export class StreamStore {
  private state: LlmStreamState = idleStream;
  private current: string | null = null;
  private readonly listeners = new Set<Listener>();
  private pending = '';
  private cancelFlush: (() => void) | null = null;

  constructor(private readonly schedule: Schedule = nextFrame) {}

  getState = (): LlmStreamState => this.state;

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  currentId(): string | null {
    return this.current;
  }

  begin(requestId: string): void {
    this.dropPending();
    this.current = requestId;
    this.set({ status: 'streaming', text: '', message: '' });
  }

  append(requestId: string, piece: string): void {
    if (requestId !== this.current || piece === '') return;
    this.pending += piece;
    this.cancelFlush ??= this.schedule(() => {
      this.cancelFlush = null;
      this.showPending();
    });
  }

  /** Done; `text` replaces the streamed text unless it is null. */
  finish(requestId: string, text: string | null): void {
    if (requestId !== this.current) return;
    const streamed = this.state.text + this.pending;
    this.dropPending();
    this.set({ status: 'done', text: text ?? streamed, message: '' });
  }

  /** Error; the streamed text stays. */
  fail(requestId: string, message: string): void {
    if (requestId !== this.current) return;
    const streamed = this.state.text + this.pending;
    this.dropPending();
    this.set({ ...this.state, status: 'error', text: streamed, message });
  }

  /** Forgets the request if it is still the current one; the state stays. */
  release(requestId: string): void {
    if (requestId === this.current) this.current = null;
  }

  /** Back to idle; whatever the running request still sends is ignored. */
  reset(): void {
    this.dropPending();
    this.current = null;
    this.set(idleStream);
  }

  private showPending(): void {
    if (this.pending === '') return;
    const text = this.state.text + this.pending;
    this.pending = '';
    this.set({ ...this.state, text });
  }

  private dropPending(): void {
    this.cancelFlush?.();
    this.cancelFlush = null;
    this.pending = '';
  }

  private set(next: LlmStreamState): void {
    if (next === this.state) return;
    this.state = next;
    for (const listener of [...this.listeners]) listener();
  }
}
