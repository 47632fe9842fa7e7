import { type ReactNode, useState } from 'react';
import { Button } from '../../../kit/components/Button';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuRadioGroup,
  DropdownMenuRadioItem,
  DropdownMenuSeparator,
  DropdownMenuSub,
  DropdownMenuSubContent,
  DropdownMenuSubTrigger,
  DropdownMenuTrigger,
} from '../../../kit/components/DropdownMenu';
import { AlignIcon, GroupIcon, LayersIcon, LinkIcon, ListIcon, MoreIcon, PlusIcon, RedoIcon, UndoIcon } from '../../../kit/components/icons';
import { Tooltip, TooltipContent, TooltipTrigger } from '../../../kit/components/Tooltip';
import type { CanvasView, Card } from '../../../shell/bridge/types';
import { alignLabels, type AlignMode } from '../model/align';
import type { HistoryState } from '../model/history';
import { densities, type Density, densityMetrics } from '../model/layout';

const alignGroups: AlignMode[][] = [
  ['left', 'center-x', 'right'],
  ['top', 'center-y', 'bottom'],
  ['distribute-x', 'distribute-y'],
];

/** Labels and tooltips of the undo and redo buttons. */
export function historyButtonTexts(state: Pick<HistoryState, 'undoLabel' | 'redoLabel'>) {
  return {
    undo: state.undoLabel ? `Undo ${state.undoLabel}` : 'Undo',
    undoTip: `${state.undoLabel ? `Undo ${state.undoLabel}` : 'Nothing to undo'} (Ctrl+Z)`,
    redo: state.redoLabel ? `Redo ${state.redoLabel}` : 'Redo',
    redoTip: `${state.redoLabel ? `Redo ${state.redoLabel}` : 'Nothing to redo'} (Ctrl+Shift+Z)`,
  };
}

/** A control with the kit's tooltip. */
export function Tipped({ tip, children }: { tip: string; children: ReactNode }) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>{children}</TooltipTrigger>
      <TooltipContent>{tip}</TooltipContent>
    </Tooltip>
  );
}

/** Undo or redo: a disabled button keeps its tooltip through the span around it. */
function HistoryButton({ tip, label, disabled, onClick, icon }: { tip: string; label: string; disabled: boolean; onClick: () => void; icon: ReactNode }) {
  return (
    <Tipped tip={tip}>
      <span>
        <Button variant="ghost" size="icon-sm" aria-label={label} disabled={disabled} onClick={onClick}>
          {icon}
        </Button>
      </span>
    </Tipped>
  );
}

const cut = (text: string, max = 28) => (text.length > max ? `${text.slice(0, max - 1)}…` : text);

export interface FilingItem {
  label: string;
  disabled: boolean;
  /** Runs the analysis; the menu stays open until it settles. */
  onSelect: () => Promise<void>;
}

export interface CommandStripProps {
  narrow: boolean;
  selectedCard: Card | null;
  selectedCount: number;
  inbox: ReactNode;
  tagFilter: ReactNode;
  onNewCard: () => void;
  onGroup: () => void;
  onAlign: (mode: AlignMode) => void;
  /** Links the two selected cards (the menu path for the Alt+drag gesture). */
  onLinkSelected: (() => void) | null;
  views: readonly CanvasView[];
  onApplyView: (view: CanvasView) => void;
  onUpdateView: (view: CanvasView) => void;
  onDeleteView: (view: CanvasView) => void;
  onSaveView: () => void;
  outlineOpen: boolean;
  onToggleOutline: () => void;
  history: HistoryState;
  onUndo: () => void;
  onRedo: () => void;
  focusActive: boolean;
  onTidy: () => void;
  filing: FilingItem | null;
  /** The selected card when it lies in the current scope (focus item), else null. */
  focusable: Card | null;
  onFocusSelected: () => void;
  density: Density;
  onDensity: (density: Density) => void;
}

export function CommandStrip(p: CommandStripProps) {
  const texts = historyButtonTexts(p.history);
  const newLabel = p.selectedCard ? 'New child card' : 'New card';
  const n = p.selectedCount;
  const [moreOpen, setMoreOpen] = useState(false);
  return (
    <div className="map-strip" role="toolbar" aria-label="Map commands">
      <Tipped tip={newLabel}>
        <Button variant="ghost" size="sm" aria-label={newLabel} onClick={p.onNewCard}>
          <PlusIcon /> {!p.narrow && newLabel}
        </Button>
      </Tipped>
      {p.inbox}
      {p.tagFilter}
      {n >= 2 && (
        <>
          <Button variant="ghost" size="sm" onClick={p.onGroup}>
            <GroupIcon /> {`Group ${n} cards`}
          </Button>
          <DropdownMenu>
            <DropdownMenuTrigger asChild>
              <Button variant="ghost" size="sm" aria-label="Align selected cards">
                <AlignIcon /> {!p.narrow && 'Align'}
              </Button>
            </DropdownMenuTrigger>
            <DropdownMenuContent align="start">
              <DropdownMenuLabel>{`Align ${n} cards`}</DropdownMenuLabel>
              {alignGroups.map((modes, k) => (
                <div key={modes[0]}>
                  {k > 0 && <DropdownMenuSeparator />}
                  {modes.map((mode) => (
                    <DropdownMenuItem key={mode} disabled={mode.startsWith('distribute') && n < 3} onSelect={() => p.onAlign(mode)}>
                      {alignLabels[mode].menu}
                    </DropdownMenuItem>
                  ))}
                </div>
              ))}
            </DropdownMenuContent>
          </DropdownMenu>
        </>
      )}
      {p.onLinkSelected && (
        <Tipped tip="Link the two selected cards (or Alt+drag between them)">
          <Button variant="ghost" size="sm" aria-label="Link selected cards" onClick={p.onLinkSelected}>
            <LinkIcon /> {!p.narrow && 'Link'}
          </Button>
        </Tipped>
      )}
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <Button variant="ghost" size="sm" aria-label="Canvas views">
            <LayersIcon /> {!p.narrow && 'Views'}
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="start">
          <DropdownMenuLabel>Saved views</DropdownMenuLabel>
          {p.views.length === 0 && <DropdownMenuItem disabled>No saved views</DropdownMenuItem>}
          {p.views.map((view) => (
            <DropdownMenuSub key={view.id}>
              <DropdownMenuSubTrigger>{cut(view.name)}</DropdownMenuSubTrigger>
              <DropdownMenuSubContent>
                <DropdownMenuItem onSelect={() => p.onApplyView(view)}>Open</DropdownMenuItem>
                <DropdownMenuItem onSelect={() => p.onUpdateView(view)}>Update from current</DropdownMenuItem>
                <DropdownMenuSeparator />
                <DropdownMenuItem variant="destructive" onSelect={() => p.onDeleteView(view)}>
                  Delete
                </DropdownMenuItem>
              </DropdownMenuSubContent>
            </DropdownMenuSub>
          ))}
          <DropdownMenuSeparator />
          <DropdownMenuItem onSelect={p.onSaveView}>Save current view</DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
      {/* The history and the menu stay at the strip's end, in view while the commands before them scroll. */}
      <div className="map-strip-end">
        <div className="map-strip-divider" />
        <Tipped tip={p.outlineOpen ? 'Hide outline' : 'Show outline'}>
          <Button
            variant={p.outlineOpen ? 'secondary' : 'ghost'}
            size="icon-sm"
            aria-label={p.outlineOpen ? 'Hide outline' : 'Show outline'}
            aria-pressed={p.outlineOpen}
            onClick={p.onToggleOutline}
          >
            <ListIcon />
          </Button>
        </Tipped>
        <HistoryButton tip={texts.undoTip} label={texts.undo} disabled={!p.history.canUndo || p.history.busy} onClick={p.onUndo} icon={<UndoIcon />} />
        <HistoryButton tip={texts.redoTip} label={texts.redo} disabled={!p.history.canRedo || p.history.busy} onClick={p.onRedo} icon={<RedoIcon />} />
        <DropdownMenu open={moreOpen} onOpenChange={setMoreOpen}>
          <DropdownMenuTrigger asChild>
            <Button variant="ghost" size="icon-sm" aria-label="More canvas actions">
              <MoreIcon />
            </Button>
          </DropdownMenuTrigger>
          <DropdownMenuContent align="end" className="map-more-menu">
            <DropdownMenuItem onSelect={p.onTidy}>{p.focusActive ? 'Tidy focused branch' : 'Tidy canvas'}</DropdownMenuItem>
            {p.filing && (
              <DropdownMenuItem
                disabled={p.filing.disabled}
                onSelect={(event) => {
                  // Open while the chapters are read; a modal menu left open would hide the page behind it.
                  event.preventDefault();
                  const close = () => setMoreOpen(false);
                  void p.filing!.onSelect().then(close, close);
                }}
              >
                {p.filing.label}
              </DropdownMenuItem>
            )}
            {p.focusable && (
              <DropdownMenuItem onSelect={p.onFocusSelected}>{p.focusable.isGroup ? 'Open selected group' : 'Focus selected branch'}</DropdownMenuItem>
            )}
            <DropdownMenuSub>
              <DropdownMenuSubTrigger>{`Card density: ${densityMetrics[p.density].label}`}</DropdownMenuSubTrigger>
              <DropdownMenuSubContent>
                <DropdownMenuRadioGroup value={p.density} onValueChange={(v) => p.onDensity(v as Density)}>
                  {densities.map((d) => (
                    <DropdownMenuRadioItem key={d} value={d}>
                      {densityMetrics[d].label}
                    </DropdownMenuRadioItem>
                  ))}
                </DropdownMenuRadioGroup>
              </DropdownMenuSubContent>
            </DropdownMenuSub>
            <DropdownMenuSeparator />
            <DropdownMenuLabel>Canvas shortcuts</DropdownMenuLabel>
            <p className="map-shortcuts">Drag + to add child · Alt+drag for link · Enter/Tab builds the tree · Shift+drag selects</p>
          </DropdownMenuContent>
        </DropdownMenu>
      </div>
    </div>
  );
}
