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

/**
 * The state of one streamed request at a time. Pieces, results and failures count only for the
 * current request id; anything of an earlier request is dropped. Subscribers are told of every
 * change, so a component can follow the text alone without its parents re-rendering.
 */
export class StreamStore {
  private state: LlmStreamState = idleStream;
  private current: string | null = null;
  private readonly listeners = new Set<Listener>();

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
    this.current = requestId;
    this.set({ status: 'streaming', text: '', message: '' });
  }

  append(requestId: string, piece: string): void {
    if (requestId !== this.current || piece === '') return;
    this.set({ ...this.state, text: this.state.text + piece });
  }

  /** Done; `text` replaces the streamed text unless it is null. */
  finish(requestId: string, text: string | null): void {
    if (requestId !== this.current) return;
    this.set({ status: 'done', text: text ?? this.state.text, message: '' });
  }

  /** Error; the streamed text stays. */
  fail(requestId: string, message: string): void {
    if (requestId !== this.current) return;
    this.set({ ...this.state, status: 'error', message });
  }

  /** Forgets the request if it is still the current one; the state stays. */
  release(requestId: string): void {
    if (requestId === this.current) this.current = null;
  }

  /** Back to idle; whatever the running request still sends is ignored. */
  reset(): void {
    this.current = null;
    this.set(idleStream);
  }

  private set(next: LlmStreamState): void {
    if (next === this.state) return;
    this.state = next;
    for (const listener of [...this.listeners]) listener();
  }
}
