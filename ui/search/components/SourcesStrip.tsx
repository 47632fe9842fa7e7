import { Button } from '../../kit/components/Button';
import { Spinner } from '../../kit/components/Spinner';
import type { BulkProgress } from '../../indexing/model/background';
import type { SourceCounts } from '../model/results';

function DatabaseIcon() {
  return (
    <svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
      <ellipse cx="12" cy="5" rx="8" ry="3" />
      <path d="M4 5v14c0 1.7 3.6 3 8 3s8-1.3 8-3V5" />
      <path d="M4 12c0 1.7 3.6 3 8 3s8-1.3 8-3" />
    </svg>
  );
}

export interface SourcesStripProps {
  counts: SourceCounts;
  progress: BulkProgress | null;
  onIndex: () => void;
  onStop: () => void;
}

/** How much of the library is searchable, and the run that indexes the rest. */
export function SourcesStrip({ counts, progress, onIndex, onStop }: SourcesStripProps) {
  if (counts.total === 0) return null;
  return (
    <div className="search-sources" aria-label="Searchable sources">
      <DatabaseIcon />
      <div className="search-sources-text">
        <span>{`${counts.searchable} of ${counts.total} sources searchable`}</span>
        <span className="search-sources-progress" aria-live="polite">
          {progress && `${progress.complete} / ${progress.total} · ${progress.current}`}
        </span>
      </div>
      {counts.unindexed > 0 && (
        <Button variant="outline" size="sm" disabled={progress !== null} onClick={onIndex}>
          {progress ? (
            <>
              <Spinner /> Indexing…
            </>
          ) : (
            `Index ${counts.unindexed} sources`
          )}
        </Button>
      )}
      {progress && (
        <Button variant="ghost" size="sm" onClick={onStop}>
          Stop
        </Button>
      )}
    </div>
  );
}
