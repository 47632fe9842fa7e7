import { Command as CommandPrimitive } from 'cmdk';
import type { ComponentProps, ReactNode } from 'react';
import { cn } from '../model/cn';
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from './Dialog';
import { CheckIcon, SearchIcon } from './icons';
import { InputGroup, InputGroupAddon } from './InputGroup';

export function Command({ className, ...props }: ComponentProps<typeof CommandPrimitive>) {
  return <CommandPrimitive data-slot="command" className={cn('kit-command', className)} {...props} />;
}

export interface CommandDialogProps extends ComponentProps<typeof Dialog> {
  title?: string;
  description?: string;
  className?: string;
  showCloseButton?: boolean;
  children?: ReactNode;
}

/** The command list in a dialog one third down the screen, its title and description hidden. */
export function CommandDialog({
  title = 'Command Palette',
  description = 'Search for a command to run...',
  className,
  showCloseButton = false,
  children,
  ...props
}: CommandDialogProps) {
  return (
    <Dialog {...props}>
      <DialogContent className={cn('kit-command-dialog', className)} showCloseButton={showCloseButton}>
        <DialogHeader className="kit-sr-only">
          <DialogTitle>{title}</DialogTitle>
          <DialogDescription>{description}</DialogDescription>
        </DialogHeader>
        {children}
      </DialogContent>
    </Dialog>
  );
}

export function CommandInput({ className, ...props }: ComponentProps<typeof CommandPrimitive.Input>) {
  return (
    <div data-slot="command-input-wrapper" className="kit-command-input-wrapper">
      <InputGroup>
        <CommandPrimitive.Input data-slot="command-input" className={cn('kit-command-input', className)} {...props} />
        <InputGroupAddon>
          <SearchIcon />
        </InputGroupAddon>
      </InputGroup>
    </div>
  );
}

export function CommandList({ className, ...props }: ComponentProps<typeof CommandPrimitive.List>) {
  return <CommandPrimitive.List data-slot="command-list" className={cn('kit-command-list', className)} {...props} />;
}

export function CommandEmpty({ className, ...props }: ComponentProps<typeof CommandPrimitive.Empty>) {
  return <CommandPrimitive.Empty data-slot="command-empty" className={cn('kit-command-empty', className)} {...props} />;
}

export function CommandGroup({ className, ...props }: ComponentProps<typeof CommandPrimitive.Group>) {
  return <CommandPrimitive.Group data-slot="command-group" className={cn('kit-command-group', className)} {...props} />;
}

export interface CommandItemProps extends ComponentProps<typeof CommandPrimitive.Item> {
  /** Shows a check mark at the right, unless the item has a shortcut. */
  checked?: boolean;
}

export function CommandItem({ className, checked, children, ...props }: CommandItemProps) {
  return (
    <CommandPrimitive.Item
      data-slot="command-item"
      data-checked={checked ? '' : undefined}
      className={cn('kit-command-item', className)}
      {...props}
    >
      {children}
      {checked && <CheckIcon className="kit-command-check" />}
    </CommandPrimitive.Item>
  );
}

export function CommandShortcut({ className, ...props }: ComponentProps<'span'>) {
  return <span data-slot="command-shortcut" className={cn('kit-command-shortcut', className)} {...props} />;
}

export function CommandSeparator({ className, ...props }: ComponentProps<typeof CommandPrimitive.Separator>) {
  return (
    <CommandPrimitive.Separator data-slot="command-separator" className={cn('kit-command-separator', className)} {...props} />
  );
}
