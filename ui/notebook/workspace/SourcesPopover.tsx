import { useMemo, useState } from 'react';
import { Button } from '../../kit/components/Button';
import { BookIcon, CheckIcon, CloseIcon, UploadIcon } from '../../kit/components/icons';
import { Input } from '../../kit/components/Input';
import { Popover, PopoverContent, PopoverTrigger } from '../../kit/components/Popover';
import { Spinner } from '../../kit/components/Spinner';
import { Tooltip, TooltipContent, TooltipTrigger } from '../../kit/components/Tooltip';
import { cn } from '../../kit/model/cn';
import { assetUrl } from '../../shell/bridge/invoke';
import type { Document } from '../../shell/bridge/types';
import { filterAndSortDocuments, readingProgress } from '../../library/model/documents';
import { documentSubtitle, sourceRowSubtitle } from '../model/workspace';
import { AttachedSourceIndex } from '../../indexing/components/AttachedSourceIndex';

export interface SourcesPopoverProps {
  attached: Document[];
  attachable: Document[];
  activeDocumentId: string | null;
  autoDocumentId: string | null;
  busy: boolean;
  excerpts: ReadonlyMap<string, number>;
  onSelect: (doc: Document) => void;
  onAttach: (doc: Document) => void;
  onDetach: (doc: Document) => void;
  onImport: () => void;
}

function DocumentThumb({ doc }: { doc: Document }) {
  return (
    <span className="source-thumb" aria-hidden="true">
      {doc.coverPath ? <img src={assetUrl(doc.coverPath)} alt="" loading="lazy" /> : <BookIcon width={14} height={14} />}
    </span>
  );
}

/** The notebook's documents: switch, add from the library, import or remove. */
export function SourcesPopover(props: SourcesPopoverProps) {
  const { attached, attachable, activeDocumentId, busy } = props;
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState('');
  const active = attached.find((d) => d.id === activeDocumentId) ?? null;
  const attachedIds = useMemo(() => attached.map((d) => d.id), [attached]);
  const matches = useMemo(() => filterAndSortDocuments(attachable, query, 'recent'), [attachable, query]);
  const close = () => {
    setOpen(false);
    setQuery('');
  };

  return (
    <Popover
      open={open}
      onOpenChange={(next) => (next ? setOpen(true) : close())}
    >
      <Tooltip delayDuration={400}>
        <TooltipTrigger asChild>
          <PopoverTrigger asChild>
            <Button variant="outline" size="sm" className="sources-trigger" aria-label="Notebook sources">
              <BookIcon />
              <span className="sources-trigger-title">{active?.title ?? 'Sources'}</span>
              {attached.length > 1 && <span className="sources-trigger-count">{attached.length}</span>}
            </Button>
          </PopoverTrigger>
        </TooltipTrigger>
        <TooltipContent>Switch, add or remove sources</TooltipContent>
      </Tooltip>
      <PopoverContent className="sources-popover" align="end" aria-label="Notebook sources">
        {attached.length > 0 && (
          <section className="sources-section" aria-label="In this notebook">
            <h3 className="sources-heading">In this notebook</h3>
            <ul className="sources-list">
              {attached.map((doc) => (
                <li key={doc.id} className={cn('source-row', doc.id === activeDocumentId && 'is-active')}>
                  <button
                    type="button"
                    className="source-row-main"
                    aria-current={doc.id === activeDocumentId ? 'true' : undefined}
                    onClick={() => {
                      props.onSelect(doc);
                      close();
                    }}
                  >
                    <DocumentThumb doc={doc} />
                    <span className="source-row-text">
                      <span className="source-row-title">{doc.title}</span>
                      <span className="source-row-subtitle">
                        {sourceRowSubtitle(doc, props.excerpts.get(doc.id) ?? 0, readingProgress(doc))}
                      </span>
                    </span>
                    {doc.id === activeDocumentId && <CheckIcon className="source-row-check" width={14} height={14} />}
                  </button>
                  {doc.id !== props.autoDocumentId && (
                    <button
                      type="button"
                      className="source-row-remove"
                      title="Remove from this notebook (excerpts stay)"
                      aria-label={`Remove ${doc.title} from this notebook`}
                      onClick={() => props.onDetach(doc)}
                    >
                      <CloseIcon width={12} height={12} />
                    </button>
                  )}
                  <AttachedSourceIndex documentIds={attachedIds} documentId={doc.id} />
                </li>
              ))}
            </ul>
          </section>
        )}
        <section className="sources-section" aria-label="Add a source">
          <div className="sources-add-header">
            <h3 className="sources-heading">Add a source</h3>
            <Button
              variant="outline"
              size="xs"
              disabled={busy}
              onClick={() => {
                close();
                props.onImport();
              }}
            >
              {busy ? <Spinner /> : <UploadIcon />} Import file…
            </Button>
          </div>
          {attachable.length > 5 && (
            <Input
              className="sources-search"
              aria-label="Search the library"
              placeholder="Search the library…"
              value={query}
              onChange={(e) => setQuery(e.target.value)}
            />
          )}
          {attachable.length === 0 ? (
            <p className="sources-note">Every document in your library is already here.</p>
          ) : matches.length === 0 ? (
            <p className="sources-note">Nothing in the library matches.</p>
          ) : (
            <ul className="sources-list sources-attachable">
              {matches.map((doc) => (
                <li key={doc.id}>
                  <button
                    type="button"
                    className="source-row-main"
                    disabled={busy}
                    onClick={() => {
                      props.onAttach(doc);
                      close();
                    }}
                  >
                    <DocumentThumb doc={doc} />
                    <span className="source-row-text">
                      <span className="source-row-title">{doc.title}</span>
                      <span className="source-row-subtitle">{documentSubtitle(doc)}</span>
                    </span>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </section>
      </PopoverContent>
    </Popover>
  );
}
