import { getRouteApi } from '@tanstack/react-router';
import { ExportMarkdownButton } from '../shell/components/DataActions';
import { useListNotebooks } from '../shell/bridge/documents';
import './workspace.css';

const route = getRouteApi('/notebook/$notebookId');

export function WorkspacePage() {
  const { notebookId } = route.useParams();
  const search = route.useSearch();
  const notebooks = useListNotebooks();
  const title = notebooks.data?.find((n) => n.id === notebookId)?.title ?? 'Notebook';
  return (
    <section className="workspace" aria-labelledby="screen-title">
      <header className="workspace-header">
        <h1 id="screen-title" className="workspace-title">
          {title}
        </h1>
        <div className="workspace-spacer" />
        <ExportMarkdownButton notebookId={notebookId} />
      </header>
      <div className="screen">
        <p className="screen-muted">This screen is not built yet.</p>
        <dl className="screen-facts" data-testid="workspace-address">
          <dt>Notebook</dt>
          <dd>{notebookId}</dd>
          {Object.entries(search)
            .filter(([, value]) => value !== undefined)
            .map(([key, value]) => (
              <div key={key}>
                <dt>{key}</dt>
                <dd>{String(value)}</dd>
              </div>
            ))}
        </dl>
      </div>
    </section>
  );
}
