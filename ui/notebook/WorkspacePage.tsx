import { getRouteApi } from '@tanstack/react-router';
import { Placeholder } from '../shell/components/Placeholder';

const route = getRouteApi('/notebook/$notebookId');

export function WorkspacePage() {
  const { notebookId } = route.useParams();
  const search = route.useSearch();
  return (
    <Placeholder title="Notebook">
      <p className="screen-muted">This screen is not built yet.</p>
      <dl className="screen-facts" data-testid="workspace-address">
        <dt>Notebook</dt>
        <dd>{notebookId}</dd>
        {Object.entries(search).map(([key, value]) => (
          <div key={key}>
            <dt>{key}</dt>
            <dd>{String(value)}</dd>
          </div>
        ))}
      </dl>
    </Placeholder>
  );
}
