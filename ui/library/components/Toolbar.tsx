import { Button } from '../../kit/components/Button';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuRadioGroup,
  DropdownMenuRadioItem,
  DropdownMenuTrigger,
} from '../../kit/components/DropdownMenu';
import { Input } from '../../kit/components/Input';

interface Props<S extends string> {
  query: string;
  onQuery: (query: string) => void;
  placeholder: string;
  label: string;
  sort: S;
  sorts: readonly { value: S; label: string }[];
  onSort: (sort: S) => void;
  shown: number;
  total: number;
}

export function LibraryToolbar<S extends string>({ query, onQuery, placeholder, label, sort, sorts, onSort, shown, total }: Props<S>) {
  return (
    <div className="library-toolbar">
      <Input aria-label={label} placeholder={placeholder} value={query} onChange={(e) => onQuery(e.target.value)} />
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <Button variant="outline" size="sm">
            {sorts.find((s) => s.value === sort)?.label}
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent>
          <DropdownMenuRadioGroup value={sort} onValueChange={(v) => onSort(sorts.find((s) => s.value === v)?.value ?? sort)}>
            {sorts.map((s) => (
              <DropdownMenuRadioItem key={s.value} value={s.value}>
                {s.label}
              </DropdownMenuRadioItem>
            ))}
          </DropdownMenuRadioGroup>
        </DropdownMenuContent>
      </DropdownMenu>
      <span className="library-count">
        {shown} of {total}
      </span>
    </div>
  );
}

export const nothingMatches = (query: string) => `Nothing matches “${query.trim()}”.`;
