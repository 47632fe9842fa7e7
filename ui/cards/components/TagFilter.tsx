import { useMemo } from 'react';
import { Button } from '../../kit/components/Button';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from '../../kit/components/DropdownMenu';
import { CheckIcon } from '../../kit/components/icons';
import type { CardTag } from '../../shell/bridge/types';
import { tagCounts } from '../model/cards';
import './cards.css';

export interface TagFilterProps {
  cardTags: readonly CardTag[];
  active: string | null;
  onChange: (name: string | null) => void;
}

/** Chooses one tag to dim the other cards by; nothing is shown when the notebook has no tags. */
export function TagFilter({ cardTags, active, onChange }: TagFilterProps) {
  const counts = useMemo(() => tagCounts(cardTags), [cardTags]);
  if (counts.length === 0) return null;
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button variant={active ? 'default' : 'outline'} size="sm" aria-label="Filter by tag">
          {active ? `#${active}` : 'Tags'}
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent className="tag-filter-menu" align="start">
        <DropdownMenuLabel>Filter by tag</DropdownMenuLabel>
        <DropdownMenuItem onSelect={() => onChange(null)}>
          <span className="tag-filter-mark">{active === null && <CheckIcon width={14} height={14} />}</span>
          Show all
        </DropdownMenuItem>
        <DropdownMenuSeparator />
        {counts.map(({ name, count }) => (
          <DropdownMenuItem key={name} onSelect={() => onChange(active === name ? null : name)}>
            <span className="tag-filter-mark">{active === name && <CheckIcon width={14} height={14} />}</span>
            <span className="tag-filter-name">#{name}</span>
            <span className="tag-filter-count">{count}</span>
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
