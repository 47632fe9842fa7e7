interface IterationOptions {
  preventCancel?: boolean;
}

type IterableStream = ReadableStream & {
  values?: (options?: IterationOptions) => AsyncIterableIterator<unknown>;
  [Symbol.asyncIterator]?: () => AsyncIterableIterator<unknown>;
};

function streamIterator(stream: ReadableStream, options: IterationOptions = {}): AsyncIterableIterator<unknown> {
  const reader = stream.getReader();
  const iterator: AsyncIterableIterator<unknown> = {
    async next() {
      try {
        const result = await reader.read();
        if (result.done) reader.releaseLock();
        return result.done ? { done: true, value: undefined } : { done: false, value: result.value };
      } catch (error) {
        reader.releaseLock();
        throw error;
      }
    },
    async return(value?: unknown) {
      if (!options.preventCancel) {
        const cancelled = reader.cancel(value);
        reader.releaseLock();
        await cancelled;
      } else {
        reader.releaseLock();
      }
      return { done: true, value };
    },
    [Symbol.asyncIterator]() {
      return iterator;
    },
  };
  return iterator;
}

/** Makes readable streams async-iterable where the web view lacks it. */
export function installStreamIteration(proto: IterableStream | undefined = globalThis.ReadableStream?.prototype): void {
  if (!proto || typeof proto[Symbol.asyncIterator] === 'function') return;
  Object.defineProperty(proto, 'values', {
    configurable: true,
    writable: true,
    value(this: ReadableStream, options?: IterationOptions) {
      return streamIterator(this, options);
    },
  });
  Object.defineProperty(proto, Symbol.asyncIterator, {
    configurable: true,
    writable: true,
    value(this: ReadableStream) {
      return streamIterator(this);
    },
  });
}
