import type { ReactNode } from 'react';
import { Button } from '../../kit/components/Button';
import { cn } from '../../kit/model/cn';

export interface Choice<T extends string> {
  value: T;
  label: string;
  icon?: ReactNode;
}

interface Props<T extends string> {
  label: string;
  choices: readonly Choice<T>[];
  /** The pressed choice; none pressed when it matches no choice. */
  value: string;
  onChoose: (value: T) => void;
  className?: string;
}

/** A row of buttons of which the stored one is pressed. */
export function ChoiceButtons<T extends string>({ label, choices, value, onChoose, className }: Props<T>) {
  return (
    <div className={cn('settings-choices', className)} role="group" aria-label={label}>
      {choices.map((choice) => (
        <Button
          key={choice.value}
          size="sm"
          variant={choice.value === value ? 'default' : 'outline'}
          aria-pressed={choice.value === value}
          onClick={() => onChoose(choice.value)}
        >
          {choice.icon}
          {choice.label}
        </Button>
      ))}
    </div>
  );
}
