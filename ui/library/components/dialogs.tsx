import { useState } from 'react';
import { Button } from '../../kit/components/Button';
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from '../../kit/components/Dialog';
import { Input } from '../../kit/components/Input';

interface ConfirmProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: string;
  text: string;
  confirmLabel: string;
  destructive?: boolean;
  /** Resolves true when the dialog should close. */
  onConfirm: () => Promise<boolean>;
}

export function ConfirmDialog({ open, onOpenChange, title, text, confirmLabel, destructive, onConfirm }: ConfirmProps) {
  const [running, setRunning] = useState(false);
  const confirm = async () => {
    setRunning(true);
    try {
      if (await onConfirm()) onOpenChange(false);
    } finally {
      setRunning(false);
    }
  };
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{title}</DialogTitle>
          <DialogDescription>{text}</DialogDescription>
        </DialogHeader>
        <DialogFooter>
          <Button variant="outline" onClick={() => onOpenChange(false)}>
            Cancel
          </Button>
          <Button variant={destructive ? 'destructive' : 'default'} disabled={running} onClick={() => void confirm()}>
            {confirmLabel}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

interface TextProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: string;
  initial: string;
  placeholder?: string;
  submitLabel: string;
  /** Submits need a non-blank text; the text is handed over trimmed. */
  requireText?: boolean;
  onSubmit: (text: string) => Promise<void>;
}

/** A dialog of one focused text field; Enter submits. The field starts from `initial` at each opening. */
export function TextDialog({ open, onOpenChange, title, ...field }: TextProps) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{title}</DialogTitle>
          <DialogDescription className="kit-sr-only">{title}</DialogDescription>
        </DialogHeader>
        <TextField label={title} onCancel={() => onOpenChange(false)} {...field} />
      </DialogContent>
    </Dialog>
  );
}

type TextFieldProps = Omit<TextProps, 'open' | 'onOpenChange' | 'title'> & {
  label: string;
  onCancel: () => void;
};

function TextField({ label, initial, placeholder, submitLabel, requireText, onSubmit, onCancel }: TextFieldProps) {
  const [text, setText] = useState(initial);
  const [busy, setBusy] = useState(false);
  const blank = text.trim() === '';
  const submit = async () => {
    if (busy || (requireText && blank)) return;
    setBusy(true);
    try {
      await onSubmit(text.trim());
    } finally {
      setBusy(false);
    }
  };
  return (
    <>
      <Input
        autoFocus
        aria-label={label}
        value={text}
        placeholder={placeholder}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            void submit();
          }
        }}
      />
      <DialogFooter>
        <Button variant="outline" onClick={onCancel}>
          Cancel
        </Button>
        <Button disabled={busy || (requireText && blank)} onClick={() => void submit()}>
          {submitLabel}
        </Button>
      </DialogFooter>
    </>
  );
}
