import { type KeyboardEvent, type PointerEvent, type ReactNode, useState } from 'react';
import { Button } from '../../kit/components/Button';
import { DropdownMenu, DropdownMenuContent, DropdownMenuTrigger } from '../../kit/components/DropdownMenu';

const OPEN_KEYS = ['Enter', ' ', 'ArrowDown'];

/**
 * A card's "⋯" actions menu. Until it is first opened the card holds only its button: a grid of
 * cards each with a mounted menu costs a great deal of rendering on every list update. The button
 * opens on the same input as the menu's own trigger (primary pointer down; Enter, Space or Arrow down).
 */
export function CardMenu({ label, children }: { label: string; children: ReactNode }) {
  const [mounted, setMounted] = useState(false);
  const [open, setOpen] = useState(false);
  const button = (props: { onPointerDown?: (e: PointerEvent) => void; onKeyDown?: (e: KeyboardEvent) => void }) => (
    <Button variant="ghost" size="icon-sm" className="library-card-menu" aria-label={label} aria-haspopup="menu" {...props}>
      ⋯
    </Button>
  );
  if (!mounted) {
    const show = (event: { preventDefault: () => void }) => {
      event.preventDefault();
      setMounted(true);
      setOpen(true);
    };
    return button({
      onPointerDown: (e) => {
        if (e.button === 0 && !e.ctrlKey) show(e);
      },
      onKeyDown: (e) => {
        if (OPEN_KEYS.includes(e.key)) show(e);
      },
    });
  }
  return (
    <DropdownMenu open={open} onOpenChange={setOpen}>
      <DropdownMenuTrigger asChild>{button({})}</DropdownMenuTrigger>
      <DropdownMenuContent align="end">{children}</DropdownMenuContent>
    </DropdownMenu>
  );
}
