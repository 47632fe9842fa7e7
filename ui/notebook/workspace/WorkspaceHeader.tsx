import type { ReactElement, ReactNode } from 'react';
import { Button } from '../../kit/components/Button';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from '../../kit/components/DropdownMenu';
import { CheckIcon, ExpandIcon } from '../../kit/components/icons';
import { Tooltip, TooltipContent, TooltipTrigger } from '../../kit/components/Tooltip';
import { ExportMarkdownButton } from '../../shell/components/DataActions';
import type { ArrivedFrom } from '../../shell/model/searchParams';
import type { PaneView } from '../model/layout';
import type { HeaderTag } from '../model/workspace';

const Svg = ({ children }: { children: ReactNode }) => (
  <svg viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
    {children}
  </svg>
);
const ReaderIcon = () => (
  <Svg>
    <rect x="4" y="4" width="16" height="16" rx="2" />
    <path d="M8 9h8M8 13h8M8 17h5" />
  </Svg>
);
const SplitIcon = () => (
  <Svg>
    <rect x="3" y="4" width="18" height="16" rx="2" />
    <path d="M12 4v16" />
  </Svg>
);
const MapIcon = () => (
  <Svg>
    <circle cx="6" cy="12" r="2.5" />
    <circle cx="18" cy="6" r="2.5" />
    <circle cx="18" cy="18" r="2.5" />
    <path d="M8.3 11l7.4-4M8.3 13l7.4 4" />
  </Svg>
);
const AskIcon = () => (
  <Svg>
    <path d="M4 5h16v11H9l-5 4z" />
    <path d="M10 9.5a2 2 0 1 1 2.5 1.9V12M12 14.5h.01" />
  </Svg>
);
const BackIcon = () => (
  <Svg>
    <path d="M15 18l-6-6 6-6" />
  </Svg>
);

function Tip({ text, children }: { text: string; children: ReactElement }) {
  return (
    <Tooltip delayDuration={300}>
      <TooltipTrigger asChild>{children}</TooltipTrigger>
      <TooltipContent>{text}</TooltipContent>
    </Tooltip>
  );
}

export const backLabel = (from: ArrivedFrom | undefined) =>
  from === 'review' ? 'Return to review' : from === 'search' ? 'Back to search' : 'Back to library';

export interface WorkspaceHeaderProps {
  notebookId: string;
  title: string;
  cardCount: number;
  from: ArrivedFrom | undefined;
  effectiveView: PaneView;
  hasActiveDocument: boolean;
  assistantVisible: boolean;
  tags: HeaderTag[];
  tagFilter: string | null;
  immersive: boolean;
  sources: ReactNode;
  onBack: () => void;
  onView: (view: PaneView) => void;
  onAsk: () => void;
  onTagFilter: (tagId: string | null) => void;
  onImmersive: () => void;
}

interface ViewButton {
  view: PaneView;
  label: string;
  keys: string;
  disabledTip?: string;
  icon: ReactElement;
}

const viewButtons: ViewButton[] = [
  { view: 'reader', label: 'Reader only (Ctrl+1)', keys: 'Control+1', disabledTip: 'Attach a document to open Reader', icon: <ReaderIcon /> },
  { view: 'split', label: 'Split view (Ctrl+\\)', keys: 'Control+Backslash', disabledTip: 'Attach a document to use Split view', icon: <SplitIcon /> },
  { view: 'map', label: 'Map only (Ctrl+2)', keys: 'Control+2', icon: <MapIcon /> },
];

export function WorkspaceHeader(props: WorkspaceHeaderProps) {
  const chosenTag = props.tags.find((t) => t.tagId === props.tagFilter) ?? null;
  return (
    <header className="workspace-header">
      <Tip text={backLabel(props.from)}>
        <Button variant="ghost" size="icon-sm" aria-label={backLabel(props.from)} onClick={props.onBack}>
          <BackIcon />
        </Button>
      </Tip>
      <h1 id="screen-title" className="workspace-title">
        {props.title}
      </h1>
      <span className="workspace-count">
        {props.cardCount} {props.cardCount === 1 ? 'card' : 'cards'}
      </span>
      <div className="workspace-spacer" />
      <div className="workspace-views" role="group" aria-label="Panes">
        {viewButtons.map((b) => {
          const disabled = b.disabledTip !== undefined && !props.hasActiveDocument;
          return (
            <Tip key={b.view} text={disabled ? b.disabledTip! : b.label}>
              {/* A disabled button gets no pointer events; the span keeps its tooltip. */}
              <span className="workspace-view-wrap">
                <Button
                  variant={props.effectiveView === b.view ? 'secondary' : 'ghost'}
                  size="icon-sm"
                  aria-label={b.label}
                  aria-keyshortcuts={b.keys}
                  aria-pressed={props.effectiveView === b.view}
                  disabled={disabled}
                  onClick={() => props.onView(b.view)}
                >
                  {b.icon}
                </Button>
              </span>
            </Tip>
          );
        })}
      </div>
      <Tip text="Ask your sources (Ctrl+J)">
        <Button
          variant={props.assistantVisible ? 'secondary' : 'ghost'}
          size="sm"
          aria-label="Ask your sources (Ctrl+J)"
          aria-keyshortcuts="Control+J"
          aria-pressed={props.assistantVisible}
          onClick={props.onAsk}
        >
          <AskIcon /> Ask
        </Button>
      </Tip>
      {props.tags.length > 0 && (
        <DropdownMenu>
          <DropdownMenuTrigger asChild>
            <Button variant={chosenTag ? 'default' : 'ghost'} size="sm" aria-label="Show cards with tag">
              {chosenTag ? `#${chosenTag.name}` : 'All tags'}
            </Button>
          </DropdownMenuTrigger>
          <DropdownMenuContent align="end" className="workspace-tag-menu">
            <DropdownMenuItem onSelect={() => props.onTagFilter(null)}>
              <span className="tag-filter-mark">{chosenTag === null && <CheckIcon width={14} height={14} />}</span>
              All tags
            </DropdownMenuItem>
            <DropdownMenuSeparator />
            {props.tags.map((t) => (
              <DropdownMenuItem key={t.tagId} onSelect={() => props.onTagFilter(t.tagId)}>
                <span className="tag-filter-mark">{t.tagId === props.tagFilter && <CheckIcon width={14} height={14} />}</span>#
                {t.name}
              </DropdownMenuItem>
            ))}
          </DropdownMenuContent>
        </DropdownMenu>
      )}
      <ExportMarkdownButton notebookId={props.notebookId} />
      <Tip text="Immersive mode — hide the app chrome (Ctrl+.)">
        <Button
          variant={props.immersive ? 'secondary' : 'ghost'}
          size="icon-sm"
          aria-label="Immersive mode (Ctrl+.)"
          aria-keyshortcuts="Control+Period"
          aria-pressed={props.immersive}
          onClick={props.onImmersive}
        >
          <ExpandIcon />
        </Button>
      </Tip>
      {props.sources}
    </header>
  );
}
