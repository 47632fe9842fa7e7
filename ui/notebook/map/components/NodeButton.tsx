import type { MouseEvent, ReactNode } from 'react';
import { cn } from '../../../kit/model/cn';

interface NodeButtonProps {
  className: string;
  label: string;
  title?: string;
  onPress: (event: MouseEvent<HTMLButtonElement>) => void;
  children: ReactNode;
}

/** A control on a canvas node: its click neither selects nor drags the node. */
export function NodeButton({ className, label, title = label, onPress, children }: NodeButtonProps) {
  return (
    <button
      type="button"
      className={cn(className, 'nodrag')}
      aria-label={label}
      title={title}
      onClick={(event) => {
        event.stopPropagation();
        onPress(event);
      }}
    >
      {children}
    </button>
  );
}
