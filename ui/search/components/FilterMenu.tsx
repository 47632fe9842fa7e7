import { Button } from '../../kit/components/Button';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from '../../kit/components/DropdownMenu';
import { ChevronDownIcon } from '../../kit/components/icons';

export interface FilterOption {
  id: string;
  title: string;
}

export interface FilterMenuProps {
  /** Label when nothing is chosen: "All sources" or "All notebooks". */
  allLabel: string;
  options: readonly FilterOption[];
  chosen: string | null;
  onChoose: (id: string | null) => void;
}

export function FilterMenu({ allLabel, options, chosen, onChoose }: FilterMenuProps) {
  const label = options.find((o) => o.id === chosen)?.title ?? allLabel;
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button variant="outline" size="sm" className="search-filter">
          <span className="search-filter-label">{label}</span>
          <ChevronDownIcon width={14} height={14} aria-hidden="true" />
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end" className="search-filter-menu">
        <DropdownMenuItem onSelect={() => onChoose(null)}>All</DropdownMenuItem>
        <DropdownMenuSeparator />
        {options.map((o) => (
          <DropdownMenuItem key={o.id} onSelect={() => onChoose(o.id)}>
            {o.title}
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
