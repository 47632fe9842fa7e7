import { Button } from '../../kit/components/Button';
import { toast } from '../../kit/components/Notices';
import { Spinner } from '../../kit/components/Spinner';
import { useLlmSettings, useSourceIndexStates } from '../../shell/bridge/assistant';
import { useListDocuments } from '../../shell/bridge/documents';
import { chosenEmbeddingModel, indexSummary, sourcesNeedingVectors, storedEmbeddingModels } from '../model/sourceState';
import { useEmbeddingRun } from '../useEmbeddingRun';
import '../indexing.css';

/** The library's index at a glance, with the run that embeds what the chosen model lacks. */
export function IndexStatusRow() {
  const settings = useLlmSettings();
  const documents = useListDocuments();
  const ids = (documents.data ?? []).map((d) => d.id);
  const states = useSourceIndexStates(ids);
  const embedding = useEmbeddingRun('library');
  if (!settings.data || !states.data || ids.length === 0) return null;

  const model = chosenEmbeddingModel(settings.data);
  const stored = storedEmbeddingModels(states.data, model);
  const needing = sourcesNeedingVectors(states.data, model);
  const start = () =>
    void embedding.run(
      needing.map((s) => s.documentId),
      (text) => toast.error(`Indexing stopped: ${text}`),
    );

  return (
    <div className="index-status-row" aria-label="Source index">
      <div className="index-status-row-text">
        <span>{indexSummary(states.data, model)}</span>
        {stored.length > 0 && (
          <span className="index-status-muted">{`Also stored, ready if you switch back: ${stored.join(', ')}`}</span>
        )}
      </div>
      {embedding.running ? (
        <span className="index-status-muted" role="status">
          <Spinner />{' '}
          {embedding.progress ? `${embedding.progress.embedded} of ${embedding.progress.chunks}` : 'Starting…'}{' '}
          <Button variant="ghost" size="xs" onClick={embedding.stop}>
            Stop
          </Button>
        </span>
      ) : (
        needing.length > 0 && (
          <Button variant="outline" size="sm" onClick={start}>
            {`Index ${needing.length} ${needing.length === 1 ? 'source' : 'sources'}`}
          </Button>
        )
      )}
    </div>
  );
}
