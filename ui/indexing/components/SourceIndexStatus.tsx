import { useState } from 'react';
import { Button } from '../../kit/components/Button';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
} from '../../kit/components/DropdownMenu';
import { toast } from '../../kit/components/Notices';
import { Spinner } from '../../kit/components/Spinner';
import { cn } from '../../kit/model/cn';
import { errorText } from '../../kit/model/errorText';
import { clearSourceIndex, useLlmSettings } from '../../shell/bridge/assistant';
import { useRefreshAfterIndexing, useRefreshIndexStates } from '../../shell/bridge/indexing';
import type { SourceIndex } from '../../shell/bridge/types';
import { chosenEmbeddingModel, sourceIndexLabel, sourceIndexState } from '../model/sourceState';
import { useOpenRead } from '../openReads';
import { useEmbeddingRun } from '../useEmbeddingRun';
import '../indexing.css';

function MoreIcon() {
  return (
    <svg width="14" height="14" viewBox="0 0 24 24" fill="currentColor" aria-hidden="true">
      <circle cx="5" cy="12" r="2" />
      <circle cx="12" cy="12" r="2" />
      <circle cx="19" cy="12" r="2" />
    </svg>
  );
}

export interface SourceIndexStatusProps {
  source: SourceIndex;
  className?: string;
}

/** One source's index state with the actions that move it on. */
export function SourceIndexStatus({ source, className }: SourceIndexStatusProps) {
  const settings = useLlmSettings();
  const model = chosenEmbeddingModel(settings.data);
  const state = sourceIndexState(source, model);
  // A book not read yet whose reader is reading it now: no call to open it.
  const readingNow = useOpenRead(source.documentId) && state.kind === 'unread';
  const label = readingNow ? { text: 'Indexing…', detail: null, canIndex: false } : sourceIndexLabel(state);
  const embedding = useEmbeddingRun(`source:${source.documentId}`);
  const [clearing, setClearing] = useState(false);
  const refreshStates = useRefreshIndexStates();
  const refreshLibrary = useRefreshAfterIndexing();

  const embed = () =>
    void embedding.run([source.documentId], (text) => toast.error(`Could not index “${source.title}”: ${text}`));
  const readAgain = async () => {
    setClearing(true);
    try {
      await clearSourceIndex(source.documentId);
      toast.success(`“${source.title}” will be read again when you open it`);
      await refreshLibrary();
    } catch (error) {
      toast.error(`Could not clear the index: ${errorText(error)}`);
    } finally {
      setClearing(false);
      await refreshStates();
    }
  };

  const busy = embedding.running || clearing;
  const text = embedding.running
    ? embedding.progress
      ? `${embedding.progress.embedded} of ${embedding.progress.chunks}`
      : 'Indexing…'
    : label.text;

  return (
    <div className={cn('source-index-status', className)} data-index-state={state.kind}>
      <div className="source-index-text">
        <span className="source-index-label">{text}</span>
        {!busy && label.detail && <span className="source-index-detail">{label.detail}</span>}
      </div>
      <div className="source-index-actions">
        {busy ? (
          <>
            <Spinner aria-label="Working" />
            {embedding.running && (
              <Button variant="ghost" size="xs" onClick={embedding.stop}>
                Stop
              </Button>
            )}
          </>
        ) : (
          <>
            {label.canIndex && (
              <Button variant="outline" size="xs" onClick={embed}>
                Index
              </Button>
            )}
            <DropdownMenu>
              <DropdownMenuTrigger asChild>
                <Button variant="ghost" size="icon-xs" aria-label={`Index actions for ${source.title}`}>
                  <MoreIcon />
                </Button>
              </DropdownMenuTrigger>
              <DropdownMenuContent align="end">
                <DropdownMenuItem disabled={model === ''} onSelect={embed}>
                  Recompute vectors
                  <span className="source-index-hint">seconds</span>
                </DropdownMenuItem>
                <DropdownMenuItem onSelect={() => void readAgain()}>
                  Read the source again
                  <span className="source-index-hint">on next open</span>
                </DropdownMenuItem>
              </DropdownMenuContent>
            </DropdownMenu>
          </>
        )}
      </div>
    </div>
  );
}
