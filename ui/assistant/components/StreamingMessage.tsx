import { useLayoutEffect, useRef } from 'react';
import { MarkdownView } from '../../kit/components/MarkdownView';
import { Spinner } from '../../kit/components/Spinner';
import type { StreamStore } from '../model/streamStore';
import { useStreamState } from './useLlmStream';

/**
 * The answer being written. Only this component follows the streamed text, so a piece re-renders
 * it alone and never the stored messages above it.
 */
export function StreamingMessage({ store }: { store: StreamStore }) {
  const state = useStreamState(store, (s) => s);
  const end = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    end.current?.scrollIntoView({ block: 'end' });
  }, [state.text, state.status]);

  if (state.status === 'idle') return null;
  return (
    <div className="assistant-message assistant-answer assistant-streaming" data-status={state.status} ref={end}>
      {state.status === 'streaming' && state.text === '' ? (
        <p className="assistant-thinking">
          <Spinner aria-label="Thinking" />
          Reading your sources…
        </p>
      ) : (
        <MarkdownView source={state.text} />
      )}
      {state.status === 'error' && (
        <p className="assistant-error" role="alert">
          {state.message}
        </p>
      )}
    </div>
  );
}
