import type { ComponentProps, MouseEvent } from 'react';
import { cn } from '../model/cn';

export function InputGroup({ className, ...props }: ComponentProps<'div'>) {
  return <div data-slot="input-group" role="group" className={cn('kit-input-group', className)} {...props} />;
}

export type InputGroupAlign = 'inline-start' | 'inline-end' | 'block-start' | 'block-end';

export interface InputGroupAddonProps extends ComponentProps<'div'> {
  align?: InputGroupAlign;
}

/** Clicking the addon anywhere but on a button inside it focuses the group's input. */
export function InputGroupAddon({ className, align = 'inline-start', onClick, ...props }: InputGroupAddonProps) {
  const focusInput = (event: MouseEvent<HTMLDivElement>) => {
    onClick?.(event);
    if ((event.target as Element).closest('button')) return;
    event.currentTarget.closest('[data-slot="input-group"]')?.querySelector<HTMLElement>('input, textarea')?.focus();
  };
  return (
    <div
      data-slot="input-group-addon"
      data-align={align}
      className={cn('kit-input-group-addon', className)}
      onClick={focusInput}
      {...props}
    />
  );
}
