import { type KeyboardEvent, useState } from 'react';
import { Button } from '../../../kit/components/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../../kit/components/Dialog';
import { Input, Textarea } from '../../../kit/components/Input';

export interface TextDialogProps {
  open: boolean;
  title: string;
  description: string;
  placeholder: string;
  submitLabel: string;
  text: string;
  onText: (text: string) => void;
  /** Several lines (Enter without Shift submits), or one line of at most 80 characters. */
  multiline: boolean;
  fieldLabel?: string;
  /** A blank text may be submitted (clearing a label). */
  allowBlank?: boolean;
  /** Disabled while a save runs or a history action is busy. */
  busy?: boolean;
  onSubmit: () => void;
  onClose: () => void;
}

/** A dialog with one text field; its submit button is disabled while the text is blank. */
export function TextDialog(p: TextDialogProps) {
  const blank = p.text.trim() === '';
  const disabled = (!p.allowBlank && blank) || !!p.busy;
  const submit = () => {
    if (!disabled) p.onSubmit();
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Enter' && !event.shiftKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      submit();
    }
  };
  return (
    <Dialog open={p.open} onOpenChange={(open) => !open && p.onClose()}>
      <DialogContent className="map-dialog">
        <DialogHeader>
          <DialogTitle>{p.title}</DialogTitle>
          <DialogDescription>{p.description}</DialogDescription>
        </DialogHeader>
        {p.multiline ? (
          <Textarea autoFocus value={p.text} placeholder={p.placeholder} onChange={(e) => p.onText(e.target.value)} onKeyDown={onKeyDown} />
        ) : (
          <Input
            autoFocus
            value={p.text}
            maxLength={80}
            aria-label={p.fieldLabel}
            placeholder={p.placeholder}
            onChange={(e) => p.onText(e.target.value)}
            onKeyDown={onKeyDown}
          />
        )}
        <DialogFooter>
          <Button variant="outline" onClick={p.onClose}>
            Cancel
          </Button>
          <Button disabled={disabled} onClick={submit}>
            {p.submitLabel}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

export interface ConfirmDialogProps {
  open: boolean;
  title: string;
  description: string;
  confirmLabel: string;
  destructive?: boolean;
  busy?: boolean;
  onConfirm: () => void;
  onClose: () => void;
}

export function ConfirmDialog(p: ConfirmDialogProps) {
  return (
    <Dialog open={p.open} onOpenChange={(open) => !open && p.onClose()}>
      <DialogContent className="map-dialog">
        <DialogHeader>
          <DialogTitle>{p.title}</DialogTitle>
          <DialogDescription>{p.description}</DialogDescription>
        </DialogHeader>
        <DialogFooter>
          <Button variant="outline" onClick={p.onClose}>
            Cancel
          </Button>
          <Button variant={p.destructive ? 'destructive' : 'default'} disabled={!!p.busy} onClick={p.onConfirm}>
            {p.confirmLabel}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

/** The text of a dialog that keeps what was typed across openings (cleared only on success). */
export function useDialogText() {
  const [open, setOpen] = useState(false);
  const [text, setText] = useState('');
  return { open, setOpen, text, setText };
}
