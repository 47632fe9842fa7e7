import { useEffect, useEffectEvent, useState } from 'react';
import { Button } from '../../kit/components/Button';
import { SparkleIcon } from '../../kit/components/icons';
import { Spinner } from '../../kit/components/Spinner';
import type { SelectionPanelProps } from '../../reader/components/selectionPanels';
import { llmExplain, useLlmSettings } from '../../shell/bridge/assistant';
import type { SelectionMode } from '../../shell/bridge/types';
import { isConfigured } from '../model/conversation';
import { EXPLAIN_PANEL_SIZE } from '../model/floatingPanel';
import { explanationNote } from '../model/translation';
import { FloatingFrame, PanelBack, PanelExpandButton } from './PanelControls';
import { useFloatingPanel } from './useFloatingPanel';
import { useLlmStream, useStreamState } from './useLlmStream';
import './panels.css';

const WHAT = 'explanation panel';
const modes: { mode: SelectionMode; label: string }[] = [
  { mode: 'explain', label: 'Explain' },
  { mode: 'simplify', label: 'Simplify' },
];

/** Explains or restates the selected passage with the user's model, streamed. */
export function ExplainPanel({ text, source, offset, onOffsetChange, content, onBack, onExcerpt }: SelectionPanelProps) {
  const settings = useLlmSettings().data;
  const configured = settings !== undefined && isConfigured(settings);
  const panel = useFloatingPanel({ content, offset, setOffset: onOffsetChange, initialSize: EXPLAIN_PANEL_SIZE, resetKey: text });
  const stream = useLlmStream();
  const state = useStreamState(stream.store, (s) => s);
  const [mode, setMode] = useState<SelectionMode>('explain');
  const streaming = state.status === 'streaming';

  const start = (next: SelectionMode) => {
    setMode(next);
    void stream.run((requestId) => llmExplain({ requestId, text, mode: next, source: source ?? null }), (answer) => answer);
  };
  const startOnce = useEffectEvent(() => {
    if (stream.store.getState().status === 'idle') start('explain');
  });
  useEffect(() => {
    if (configured) startOnce();
  }, [configured]);

  const header = (
    <>
      <PanelBack panel={panel} what={WHAT} icon={<SparkleIcon />} onBack={onBack} />
      <span className="floating-title floating-mono">{configured ? settings?.chatModel : 'Assistant'}</span>
      <span className="floating-spacer" />
      {configured && (
        <div className="floating-modes" role="group" aria-label="Explain mode">
          {modes.map((m) => (
            <button
              key={m.mode}
              type="button"
              className="floating-mode"
              aria-pressed={mode === m.mode}
              disabled={streaming}
              onClick={() => start(m.mode)}
            >
              {m.label}
            </button>
          ))}
        </div>
      )}
      <PanelExpandButton panel={panel} what={WHAT} />
    </>
  );

  return (
    <FloatingFrame panel={panel} what={WHAT} header={header}>
      {configured ? (
        <>
          <div className="floating-scroll" aria-live="polite">
            {streaming && state.text === '' ? (
              <p className="floating-waiting">
                <Spinner aria-label="Thinking" />
                Reading the passage…
              </p>
            ) : (
              <p className="floating-answer">{state.text}</p>
            )}
            {state.status === 'error' && (
              <p className="floating-error" role="alert">
                {state.message}
              </p>
            )}
          </div>
          <p className="floating-note">Worked from the selected passage only — not from the rest of the book.</p>
          <div className="floating-actions">
            {streaming ? (
              <Button size="sm" variant="outline" onClick={stream.stop}>
                Stop
              </Button>
            ) : (
              <Button size="sm" variant="outline" onClick={() => start(mode)}>
                Again
              </Button>
            )}
            <Button size="sm" disabled={state.text.trim() === ''} onClick={() => onExcerpt(explanationNote(state.text))}>
              Excerpt + explanation
            </Button>
          </div>
        </>
      ) : (
        <p className="floating-setup">Set up a model under Settings → Assistant to explain a passage without leaving the page.</p>
      )}
    </FloatingFrame>
  );
}
