import { Link, useRouterState } from '@tanstack/react-router';
import type { ComponentType } from 'react';
import { Button } from '../../kit/components/Button';
import {
  ActivityIcon,
  CommandIcon,
  type IconProps,
  LibraryIcon,
  ReviewIcon,
  SearchIcon,
  SettingsIcon,
} from '../../kit/components/icons';
import { Tooltip, TooltipContent, TooltipTrigger } from '../../kit/components/Tooltip';
import { cn } from '../../kit/model/cn';

export const OPEN_PALETTE_EVENT = 'kestrovan:open-palette';

type RailTarget = '/library' | '/review' | '/search' | '/stats' | '/settings';

interface RailEntry {
  label: string;
  to: RailTarget;
  icon: ComponentType<IconProps>;
  keys?: string;
}

const TOP: RailEntry[] = [
  { label: 'Library', to: '/library', icon: LibraryIcon },
  { label: 'Review', to: '/review', icon: ReviewIcon },
  { label: 'Search everything', to: '/search', icon: SearchIcon, keys: 'Ctrl Shift F' },
  { label: 'Activity', to: '/stats', icon: ActivityIcon },
];
const BOTTOM: RailEntry[] = [{ label: 'Settings', to: '/settings', icon: SettingsIcon }];

function RailTooltip({ label, keys, children }: { label: string; keys?: string; children: React.ReactElement }) {
  return (
    <Tooltip delayDuration={300}>
      <TooltipTrigger asChild>{children}</TooltipTrigger>
      <TooltipContent side="right" className="rail-tooltip">
        {label}
        {keys && <span className="rail-tooltip-keys">{keys}</span>}
      </TooltipContent>
    </Tooltip>
  );
}

function RailLink({ entry, active }: { entry: RailEntry; active: boolean }) {
  const Icon = entry.icon;
  return (
    <RailTooltip label={entry.label} keys={entry.keys}>
      <Link
        to={entry.to}
        aria-label={entry.label}
        data-active={active ? '' : undefined}
        aria-current={active ? 'page' : undefined}
        className={cn('rail-entry')}
      >
        <Icon width={20} height={20} />
      </Link>
    </RailTooltip>
  );
}

export function NavRail() {
  const pathname = useRouterState({ select: (s) => s.location.pathname });
  const isActive = (to: string) => pathname.startsWith(to);
  return (
    <nav className="rail" aria-label="Main">
      {TOP.map((entry) => (
        <RailLink key={entry.to} entry={entry} active={isActive(entry.to)} />
      ))}
      <RailTooltip label="Quick actions" keys="Ctrl K">
        <Button
          variant="ghost"
          size="icon-lg"
          className="rail-entry"
          aria-label="Quick actions"
          aria-keyshortcuts="Control+K Meta+K"
          onClick={() => window.dispatchEvent(new Event(OPEN_PALETTE_EVENT))}
        >
          <CommandIcon width={20} height={20} />
        </Button>
      </RailTooltip>
      <div className="rail-space" />
      {BOTTOM.map((entry) => (
        <RailLink key={entry.to} entry={entry} active={isActive(entry.to)} />
      ))}
    </nav>
  );
}
