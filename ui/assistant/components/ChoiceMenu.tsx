import type { ComponentProps, ReactNode } from 'react';
import { Button } from '../../kit/components/Button';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuRadioGroup,
  DropdownMenuRadioItem,
  DropdownMenuTrigger,
} from '../../kit/components/DropdownMenu';
import { ChevronDownIcon } from '../../kit/components/icons';

export interface Choice {
  value: string;
  label: string;
}

interface Props extends Omit<ComponentProps<typeof Button>, 'onChange' | 'value'> {
  /** What the button shows. */
  shown: ReactNode;
  value: string;
  choices: readonly Choice[];
  onChoose: (value: string) => void;
  /** Keeps a press inside the menu from taking the reader's selection away. */
  keepSelection?: boolean;
}

/** A button that opens a list of choices, the current one checked. */
export function ChoiceMenu({ shown, value, choices, onChoose, keepSelection, disabled, ...button }: Props) {
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild disabled={disabled}>
        <Button variant="ghost" size="sm" {...button}>
          <span className="assistant-ellipsis">{shown}</span>
          <ChevronDownIcon aria-hidden="true" />
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent className="assistant-menu" onMouseDown={keepSelection ? (e) => e.preventDefault() : undefined}>
        <DropdownMenuRadioGroup value={value} onValueChange={onChoose}>
          {choices.map((c) => (
            <DropdownMenuRadioItem key={c.value} value={c.value}>
              {c.label}
            </DropdownMenuRadioItem>
          ))}
        </DropdownMenuRadioGroup>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
