import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from '../../kit/components/Dialog';
import { formatShortcutKeys, isMac, shortcutGroups } from '../model/shortcuts';

export interface ShortcutReferenceDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

export function ShortcutReferenceDialog({ open, onOpenChange }: ShortcutReferenceDialogProps) {
  const mac = isMac();
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="shortcut-dialog">
        <DialogHeader>
          <DialogTitle>Keyboard shortcuts</DialogTitle>
          <DialogDescription>Shortcuts accelerate visible actions; focused inputs keep their native keys.</DialogDescription>
        </DialogHeader>
        <div className="shortcut-grid">
          {shortcutGroups.map((group) => (
            <section key={group.title} className="shortcut-group" aria-label={group.title}>
              <h3>{group.title}</h3>
              <dl>
                {group.shortcuts.map((s) => (
                  <div key={s.action + s.keys} className="shortcut-row">
                    <dt>
                      {s.action}
                      {s.note && <small>{s.note}</small>}
                    </dt>
                    <dd>
                      <kbd>{formatShortcutKeys(s.keys, mac)}</kbd>
                    </dd>
                  </div>
                ))}
              </dl>
            </section>
          ))}
        </div>
      </DialogContent>
    </Dialog>
  );
}
