import type { Coverage, Delta, EmbedProgress } from './types';

export interface DropPayload {
  paths: string[];
  position: { x: number; y: number } | null;
}

export interface EventPayloads {
  'llm-delta': Delta;
  'llm-embed-progress': EmbedProgress;
  'shell-drag-enter': DropPayload;
  'shell-drag-over': DropPayload;
  'shell-drag-drop': DropPayload;
  'shell-drag-leave': DropPayload;
}

export type EventName = keyof EventPayloads;

interface EventRecord {
  event: string;
  payload: unknown;
}

declare global {
  interface Window {
    __kestrovanEvents?: (batch: EventRecord[]) => void;
  }
}

type Handler = (payload: unknown) => void;
const handlers = new Map<string, Set<Handler>>();

function deliver(batch: EventRecord[]): void {
  for (const record of batch) {
    for (const handler of [...(handlers.get(record.event) ?? [])]) {
      try {
        handler(record.payload);
      } catch (error) {
        console.error(`event handler for ${record.event} failed`, error);
      }
    }
  }
}

/** Installs the global function through which the shell hands over event batches, in order. */
export function installEventListener(target: Window = window): void {
  target.__kestrovanEvents = (batch) => {
    if (Array.isArray(batch)) deliver(batch);
  };
}

/** Subscribes to one event; returns the function that ends the subscription. */
export function listen<E extends EventName>(event: E, handler: (payload: EventPayloads[E]) => void): () => void {
  let set = handlers.get(event);
  if (!set) handlers.set(event, (set = new Set()));
  const h = handler as Handler;
  set.add(h);
  return () => {
    set.delete(h);
  };
}

/** Streamed answer pieces of one request. Resolves once the subscription is in place. */
export function onLlmDelta(requestId: string, callback: (text: string) => void): Promise<() => void> {
  return Promise.resolve(
    listen('llm-delta', (payload) => {
      if (payload.requestId === requestId) callback(payload.text);
    }),
  );
}

/** Embedding progress of one request. Resolves once the subscription is in place. */
export function onEmbedProgress(requestId: string, callback: (coverage: Coverage) => void): Promise<() => void> {
  return Promise.resolve(
    listen('llm-embed-progress', (payload) => {
      if (payload.requestId === requestId) callback(payload.coverage);
    }),
  );
}
