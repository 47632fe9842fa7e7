import type { Citation } from '../../shell/bridge/types';
import { citationTitle } from '../model/citations';

export type CitationJump = (citation: Citation) => void;

export function CitationChip({ citation, onJump }: { citation: Citation; onJump: CitationJump }) {
  return (
    <button
      type="button"
      className="assistant-chip"
      title={citationTitle(citation)}
      aria-label={`Citation ${citation.index}: ${citationTitle(citation)}`}
      onClick={() => onJump(citation)}
    >
      {citation.index}
    </button>
  );
}
