import { useState } from 'react';
import { Button } from '../../kit/components/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../kit/components/Dialog';
import { Input } from '../../kit/components/Input';
import { toast } from '../../kit/components/Notices';
import { type DocumentMeta, useUpdateDocumentMeta } from '../../shell/bridge/documents';
import type { Document } from '../../shell/bridge/types';
import { cleanDocumentTitle } from '../model/cleanTitle';
import { errorText } from '../../kit/model/errorText';

interface Props {
  document: Document;
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

/** What "Clean up" would put into the fields, or null when it would change nothing. */
export function cleanUpOffer(title: string, author: string) {
  const trimmed = title.trim();
  if (!trimmed) return null;
  const cleaned = cleanDocumentTitle(trimmed);
  const candidate = author.trim() === '' ? cleaned.authorCandidate : undefined;
  if (cleaned.title === trimmed && candidate === undefined) return null;
  return { title: cleaned.title, author: candidate };
}

export function EditDocumentDialog({ document, open, onOpenChange }: Props) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>Title and author</DialogTitle>
          <DialogDescription>
            How this book is named across Kestrovan — the shelf, the sources popover, search results, and the source
            line on a review card. The imported file is untouched.
          </DialogDescription>
        </DialogHeader>
        {/* Mounted with each opening, so the fields start from the record as it is now. */}
        <EditDocumentFields document={document} onClose={() => onOpenChange(false)} />
      </DialogContent>
    </Dialog>
  );
}

function EditDocumentFields({ document, onClose }: { document: Document; onClose: () => void }) {
  const update = useUpdateDocumentMeta();
  const [title, setTitle] = useState(document.title);
  const [author, setAuthor] = useState(document.authors ?? '');
  const [saving, setSaving] = useState(false);
  const offer = cleanUpOffer(title, author);

  const save = async () => {
    const t = title.trim();
    const a = author.trim();
    const meta: DocumentMeta = { id: document.id };
    if (t && t !== document.title) meta.title = t;
    if (t && a !== (document.authors ?? '')) meta.authors = a;
    if (meta.title === undefined && meta.authors === undefined) {
      onClose();
      return;
    }
    setSaving(true);
    try {
      await update.mutateAsync(meta);
      onClose();
    } catch (error) {
      toast.error(`Could not save: ${errorText(error)}`);
    } finally {
      setSaving(false);
    }
  };
  const onKey = (e: React.KeyboardEvent) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      if (!saving) void save();
    }
  };

  return (
    <>
      <Input autoFocus aria-label="Title" placeholder="Title" value={title} onChange={(e) => setTitle(e.target.value)} onKeyDown={onKey} />
      <Input aria-label="Author" placeholder="Author" value={author} onChange={(e) => setAuthor(e.target.value)} onKeyDown={onKey} />
      {offer && (
        <Button
          variant="link"
          size="sm"
          onClick={() => {
            setTitle(offer.title);
            if (offer.author !== undefined) setAuthor(offer.author);
          }}
        >
          {`Clean up: “${offer.title}”${offer.author !== undefined ? ` · ${offer.author}` : ''}`}
        </Button>
      )}
      <DialogFooter>
        <Button variant="outline" onClick={onClose}>
          Cancel
        </Button>
        <Button disabled={saving || title.trim() === ''} onClick={() => void save()}>
          Save
        </Button>
      </DialogFooter>
    </>
  );
}
