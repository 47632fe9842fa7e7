import { Link } from '@tanstack/react-router';
import { memo, useState, useSyncExternalStore } from 'react';
import { DropdownMenuItem } from '../../kit/components/DropdownMenu';
import { LibraryIcon } from '../../kit/components/icons';
import { toast } from '../../kit/components/Notices';
import { useRemoveDocument } from '../../shell/bridge/documents';
import { assetUrl } from '../../shell/bridge/invoke';
import { useResetReadingProgress } from '../../shell/bridge/reading';
import type { Document } from '../../shell/bridge/types';
import { documentSizeLabel, readingProgress } from '../model/documents';
import { holdCover } from '../model/heldCovers';
import { errorText } from '../../kit/model/errorText';
import { unreadableBooks } from '../model/unreadableBooks';
import { CardMenu } from './CardMenu';
import { ConfirmDialog } from './dialogs';
import { EditDocumentDialog } from './EditDocumentDialog';

type CardDialog = 'edit' | 'reset' | 'remove';

/**
 * A card of the documents grid. Memoised: a list update that replaces one document re-renders only
 * that card. Its dialogs mount with the first one opened, so a card nobody acts on stays light.
 */
export const DocumentCard = memo(function DocumentCard({ document }: { document: Document }) {
  const [dialog, setDialogState] = useState<CardDialog | null>(null);
  const [dialogsMounted, setDialogsMounted] = useState(false);
  const openDialog = (next: CardDialog) => {
    setDialogsMounted(true);
    setDialogState(next);
  };
  const progress = readingProgress(document);
  const percent = progress === null ? null : Math.round(progress * 100);
  const authors = document.authors?.trim() || undefined;
  const size = documentSizeLabel(document);
  const unreadable = useSyncExternalStore(unreadableBooks.subscribe, () => unreadableBooks.reason(document.id));

  return (
    <article className="library-card" aria-label={document.title}>
      <Link to="/document/$documentId" params={{ documentId: document.id }} className="library-card-link">
        <div className="library-cover">
          {document.coverPath ? (
            <img src={assetUrl(document.coverPath)} alt="" loading="lazy" onLoad={holdCover} />
          ) : (
            <LibraryIcon aria-hidden="true" />
          )}
        </div>
        <h3 className="library-card-title" title={document.title}>
          {document.title}
        </h3>
        {(authors || size) && (
          <p className="library-card-byline" title={authors}>
            {authors && <span className="library-card-authors">{authors}</span>}
            {authors && size && <span className="library-card-separator"> · </span>}
            {size && <span className="library-card-size">{size}</span>}
          </p>
        )}
        {unreadable !== undefined && (
          <p className="library-card-unreadable" title={unreadable}>
            Could not read this book
          </p>
        )}
        {(percent !== null || document.cardCount > 0) && (
          <div className="library-card-footer">
            {document.cardCount > 0 && <span>{document.cardCount} exc.</span>}
            {percent !== null && (
              <>
                <span
                  className="library-progress"
                  role="progressbar"
                  aria-label="Reading progress"
                  aria-valuenow={percent}
                  aria-valuemin={0}
                  aria-valuemax={100}
                >
                  <span style={{ width: `${Math.max(2, percent)}%` }} />
                </span>
                <span>{percent}%</span>
              </>
            )}
          </div>
        )}
      </Link>
      <CardMenu label="Document actions">
        <DropdownMenuItem onSelect={() => openDialog('edit')}>Edit title and author</DropdownMenuItem>
        {progress !== null && <DropdownMenuItem onSelect={() => openDialog('reset')}>Reset reading progress</DropdownMenuItem>}
        <DropdownMenuItem variant="destructive" onSelect={() => openDialog('remove')}>
          Remove from library
        </DropdownMenuItem>
      </CardMenu>
      {dialogsMounted && <DocumentDialogs document={document} dialog={dialog} onClose={() => setDialogState(null)} />}
    </article>
  );
});

/**
 * The usual card's box for the grid to measure before any card exists: a cover, a title of two
 * lines and one line of authors. Not a card: nothing shows it or finds it as one.
 */
export function DocumentCardProbe() {
  return (
    <div className="library-card-probe">
      <div className="library-card-link">
        <div className="library-cover" />
        <h3 className="library-card-title">
          M<br />M
        </h3>
        <p className="library-card-byline">
          <span className="library-card-authors">M</span>
        </p>
      </div>
    </div>
  );
}

/** The card's dialogs with the commands they run; `dialog` is the open one. */
function DocumentDialogs({
  document,
  dialog,
  onClose,
}: {
  document: Document;
  dialog: CardDialog | null;
  onClose: () => void;
}) {
  const remove = useRemoveDocument();
  const reset = useResetReadingProgress();
  const close = (open: boolean) => {
    if (!open) onClose();
  };
  return (
    <>
      <EditDocumentDialog document={document} open={dialog === 'edit'} onOpenChange={close} />
      <ConfirmDialog
        open={dialog === 'reset'}
        onOpenChange={close}
        title={`Start “${document.title}” over?`}
        text="The book will open at its first page again and the progress bar clears. Excerpts, notes and the reading time already recorded on the Activity screen all stay — only the bookmark is dropped."
        confirmLabel="Reset progress"
        onConfirm={async () => {
          try {
            await reset.mutateAsync(document.id);
          } catch (error) {
            toast.error(`Could not reset: ${errorText(error)}`);
            return false;
          }
          toast.success(`“${document.title}” starts from the beginning again`);
          return true;
        }}
      />
      <ConfirmDialog
        open={dialog === 'remove'}
        onOpenChange={close}
        destructive
        title={`Remove “${document.title}”?`}
        text="Cards and notes stay in their notebooks, but highlights and source jumps for this file will stop working. The stored source and cover are permanently removed."
        confirmLabel="Remove source"
        onConfirm={async () => {
          try {
            await remove.mutateAsync(document.id);
            return true;
          } catch (error) {
            toast.error(`Could not remove: ${errorText(error)}`);
            return false;
          }
        }}
      />
    </>
  );
}
