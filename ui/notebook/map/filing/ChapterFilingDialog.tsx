import { Button } from '../../../kit/components/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../../kit/components/Dialog';
import type { FilingPlan } from './model/analysis';
import { filingDialogTexts } from './model/texts';
import './filing.css';

export interface ChapterFilingDialogProps {
  /** The plan to show; the dialog is open while there is one. */
  plan: FilingPlan | null;
  /** The filing is being applied: the buttons are disabled and the dialog stays open. */
  applying: boolean;
  onApply: () => void;
  onOpenChange: (open: boolean) => void;
}

export function ChapterFilingDialog({ plan, applying, onApply, onOpenChange }: ChapterFilingDialogProps) {
  const texts = plan ? filingDialogTexts(plan) : null;
  return (
    <Dialog open={plan !== null} onOpenChange={(open) => !applying && onOpenChange(open)}>
      <DialogContent className="chapter-filing" showCloseButton={!applying}>
        <DialogHeader>
          <DialogTitle>File cards by chapter</DialogTitle>
          <DialogDescription>{texts?.description}</DialogDescription>
        </DialogHeader>
        {texts && texts.rows.length > 0 && (
          <ul className="chapter-filing-rows" aria-label="Chapters">
            {texts.rows.map((row) => (
              <li key={row.key}>
                <span className="chapter-filing-heading">{row.heading}</span>
                <span className="chapter-filing-count">{row.count}</span>
              </li>
            ))}
          </ul>
        )}
        {texts?.notes.map((note) => (
          <p key={note} className="chapter-filing-note">
            {note}
          </p>
        ))}
        <DialogFooter>
          <Button variant="outline" disabled={applying} onClick={() => onOpenChange(false)}>
            {texts?.dismiss}
          </Button>
          {texts?.action && (
            <Button disabled={applying} onClick={onApply}>
              {applying ? 'Filing…' : texts.action}
            </Button>
          )}
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
