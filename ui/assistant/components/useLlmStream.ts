import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { llmCancel } from '../../shell/bridge/assistant';
import { onLlmDelta } from '../../shell/bridge/events';
import { errorText } from '../../kit/model/errorText';
import { type LlmStreamState, StreamStore } from '../model/streamStore';

export interface LlmStream {
  store: StreamStore;
  /** Runs `call` with a fresh request id; resolves with its result, or null when it failed. */
  run: <T>(call: (requestId: string) => Promise<T>, finalText: (result: T) => string | null | undefined) => Promise<T | null>;
  /** Cancels the running request in the core. */
  stop: () => void;
  /** Forgets the running request (which goes on in the core) and returns to idle. */
  reset: () => void;
}

const cancel = (requestId: string) => {
  // A request the core no longer knows has already ended.
  llmCancel(requestId).catch(() => undefined);
};

/** One streamed model request at a time; a request still running when the owner goes away is cancelled. */
export function useLlmStream(): LlmStream {
  const [store] = useState(() => new StreamStore());
  const shown = useRef(true);
  // A failed request's pieces may be delivered after its failure: they are still shown, until the
  // next request or a reset.
  const lingering = useRef<(() => void) | null>(null);
  const endLingering = useCallback(() => {
    lingering.current?.();
    lingering.current = null;
  }, []);

  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
      endLingering();
      const running = store.currentId();
      if (running) cancel(running);
      // Forgotten as well: a remount (StrictMode's rehearsal) starts from idle, not from a
      // request that was just cancelled.
      store.reset();
    };
  }, [store, endLingering]);

  const run = useCallback(
    async <T,>(call: (requestId: string) => Promise<T>, finalText: (result: T) => string | null | undefined) => {
      endLingering();
      const requestId = crypto.randomUUID();
      store.begin(requestId);
      const unsubscribe = await onLlmDelta(requestId, (piece) => store.append(requestId, piece));
      const end = () => {
        unsubscribe();
        store.release(requestId);
      };
      // Reset or cancelled while subscribing: the request is not sent at all.
      if (store.currentId() !== requestId) {
        end();
        return null;
      }
      try {
        const result = await call(requestId);
        if (shown.current) store.finish(requestId, finalText(result) || null);
        end();
        return result;
      } catch (error) {
        if (shown.current) {
          store.fail(requestId, errorText(error));
          lingering.current = end;
        } else {
          end();
        }
        return null;
      }
    },
    [store, endLingering],
  );

  const stop = useCallback(() => {
    const running = store.currentId();
    if (running) cancel(running);
  }, [store]);

  const reset = useCallback(() => {
    endLingering();
    store.reset();
  }, [store, endLingering]);

  return { store, run, stop, reset };
}

/** A part of the stream state; the caller re-renders only when that part changes. */
export function useStreamState<T>(store: StreamStore, select: (state: LlmStreamState) => T): T {
  return useSyncExternalStore(store.subscribe, () => select(store.getState()));
}
