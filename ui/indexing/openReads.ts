// The documents whose text a reader is reading on opening (the first opening of a book sends its
// text to the core, which for a long PDF takes a while), so that an index status can say so instead
// of asking for an opening that is under way.
import { useSyncExternalStore } from 'react';

const reading = new Map<string, number>();
const listeners = new Set<() => void>();
const changed = () => listeners.forEach((listener) => listener());

/** Counts the document as being read until `work` settles; answers `work`. */
export function trackOpenRead<T>(documentId: string, work: Promise<T>): Promise<T> {
  reading.set(documentId, (reading.get(documentId) ?? 0) + 1);
  changed();
  return work.finally(() => {
    const left = (reading.get(documentId) ?? 1) - 1;
    if (left > 0) reading.set(documentId, left);
    else reading.delete(documentId);
    changed();
  });
}

function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** Whether a reader is reading this document's text on opening. */
export function useOpenRead(documentId: string): boolean {
  return useSyncExternalStore(subscribe, () => reading.has(documentId));
}
