import { Link } from '@tanstack/react-router';
import { useState } from 'react';
import { DropdownMenuItem } from '../../kit/components/DropdownMenu';
import { LibraryIcon } from '../../kit/components/icons';
import { toast } from '../../kit/components/Notices';
import { useDeleteNotebook, useRenameNotebook } from '../../shell/bridge/documents';
import { assetUrl } from '../../shell/bridge/invoke';
import type { Notebook } from '../../shell/bridge/types';
import { plural } from '../model/documents';
import { holdCover } from '../model/heldCovers';
import { CardMenu } from './CardMenu';
import { ConfirmDialog, TextDialog } from './dialogs';
import { errorText } from '../../kit/model/errorText';


function NotebookCoverStack({ paths }: { paths: string[] }) {
  const shown = paths.slice(0, 3);
  if (shown.length === 0) return <LibraryIcon aria-hidden="true" />;
  return (
    <div className="library-stack" data-count={shown.length}>
      {shown.map((p) => (
        <img key={p} src={assetUrl(p)} alt="" loading="lazy" onLoad={holdCover} />
      ))}
    </div>
  );
}

export function NotebookCard({ notebook }: { notebook: Notebook }) {
  const [dialog, setDialog] = useState<'rename' | 'delete' | null>(null);
  const rename = useRenameNotebook();
  const remove = useDeleteNotebook();
  const close = (open: boolean) => {
    if (!open) setDialog(null);
  };

  return (
    <article className="library-card library-notebook" aria-label={notebook.title}>
      <Link to="/notebook/$notebookId" params={{ notebookId: notebook.id }} className="library-card-link">
        <div className="library-cover library-cover-wide">
          <NotebookCoverStack paths={notebook.coverPaths} />
        </div>
        <h3 className="library-card-title">{notebook.title}</h3>
        <div className="library-card-footer">
          <span>
            {plural(notebook.documentCount, 'source', 'sources')} · {plural(notebook.cardCount, 'card', 'cards')}
          </span>
          {notebook.dueCount > 0 && <span className="library-badge">{notebook.dueCount} due</span>}
        </div>
      </Link>
      <CardMenu label="Notebook actions">
        <DropdownMenuItem onSelect={() => setDialog('rename')}>Rename</DropdownMenuItem>
        <DropdownMenuItem variant="destructive" onSelect={() => setDialog('delete')}>
          Delete notebook
        </DropdownMenuItem>
      </CardMenu>
      <TextDialog
        open={dialog === 'rename'}
        onOpenChange={close}
        title="Rename notebook"
        initial={notebook.title}
        submitLabel="Rename"
        onSubmit={async (title) => {
          setDialog(null);
          if (!title || title === notebook.title) return;
          try {
            await rename.mutateAsync({ id: notebook.id, title });
          } catch (error) {
            toast.error(`Could not rename: ${errorText(error)}`);
          }
        }}
      />
      <ConfirmDialog
        open={dialog === 'delete'}
        onOpenChange={close}
        destructive
        title={`Delete “${notebook.title}”?`}
        text={`All ${notebook.cardCount} cards, their review history, tags and links will be deleted permanently. Imported documents stay in the library.`}
        confirmLabel="Delete"
        onConfirm={async () => {
          try {
            await remove.mutateAsync(notebook.id);
            return true;
          } catch (error) {
            toast.error(`Could not delete: ${errorText(error)}`);
            return false;
          }
        }}
      />
    </article>
  );
}
