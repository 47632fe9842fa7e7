import { Button } from '../../kit/components/Button';
import { toast } from '../../kit/components/Notices';
import { Spinner } from '../../kit/components/Spinner';
import { useEmbeddingCoverage, useLlmSettings } from '../../shell/bridge/assistant';
import { chosenEmbeddingModel } from '../model/sourceState';
import { useEmbeddingRun } from '../useEmbeddingRun';
import '../indexing.css';

/** How much of a conversation's sources can be found by meaning, and the run that embeds the rest. */
export function IndexStatusStrip({ documentIds }: { documentIds: readonly string[] }) {
  const settings = useLlmSettings();
  const model = chosenEmbeddingModel(settings.data);
  const coverage = useEmbeddingCoverage(documentIds, model !== '');
  const embedding = useEmbeddingRun(`scope:${[...documentIds].sort().join(',')}`, 'coverage');

  if (model === '') {
    return <div className="index-status-strip">No embedding model — passages are found by word only.</div>;
  }
  if (!coverage.data) return null;
  if (coverage.data.chunks === 0) {
    return (
      <div className="index-status-strip">
        No indexed text here yet. Open each source once — the Sources button shows what each one is missing.
        <Button variant="outline" size="xs" disabled={coverage.isFetching} onClick={() => void coverage.refetch()}>
          {coverage.isFetching && <Spinner />} Check again
        </Button>
      </div>
    );
  }
  if (coverage.data.embedded >= coverage.data.chunks && !embedding.running) return null;
  const shown = embedding.progress ?? coverage.data;
  return (
    <div className="index-status-strip">
      {`${shown.embedded} of ${shown.chunks} passages searchable by meaning`}
      {embedding.running ? (
        <>
          <Spinner aria-label="Indexing" />
          <Button variant="ghost" size="xs" onClick={embedding.stop}>
            Stop
          </Button>
        </>
      ) : (
        <Button
          variant="outline"
          size="xs"
          onClick={() => void embedding.run([...documentIds], (text) => toast.error(`Indexing stopped: ${text}`))}
        >
          Index
        </Button>
      )}
    </div>
  );
}
