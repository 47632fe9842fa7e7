import { Button } from '../../kit/components/Button';
import { errorText } from '../../kit/model/errorText';

/** A failed activity query, with a way to ask again. */
export function ActivityError({ error, onRetry }: { error: unknown; onRetry: () => void }) {
  return (
    <div className="activity-error" role="alert">
      <span>Could not load activity: {errorText(error)}</span>
      <Button size="sm" variant="outline" onClick={onRetry}>
        Retry
      </Button>
    </div>
  );
}
