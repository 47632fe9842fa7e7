// The map's small overlays: the zoom controls, the focus path and the keyboard insert hint.
import { useReactFlow } from '@xyflow/react';
import { Button } from '../../../kit/components/Button';
import { ChevronRightIcon, FitIcon, MinusIcon, PlusIcon } from '../../../kit/components/icons';
import { cardTitle } from '../../../kit/model/cardTitle';
import type { Card } from '../../../shell/bridge/types';
import { moveDuration } from '../model/camera';
import { shortName } from '../model/edits';
import { Tipped } from './CommandStrip';

export function ZoomControls({ zoom, reduced, onFit }: { zoom: number; reduced: boolean; onFit: () => void }) {
  const flow = useReactFlow();
  return (
    <div className="map-overlay map-overlay--top-right map-zoom" role="group" aria-label="Zoom">
      <Tipped tip="Zoom out">
        <Button variant="ghost" size="icon-sm" aria-label="Zoom out" onClick={() => void flow.zoomOut({ duration: moveDuration(140, reduced) })}>
          <MinusIcon />
        </Button>
      </Tipped>
      <span className="map-zoom-value" data-testid="zoom-value">{`${Math.round(zoom * 100)}%`}</span>
      <Tipped tip="Zoom in">
        <Button variant="ghost" size="icon-sm" aria-label="Zoom in" onClick={() => void flow.zoomIn({ duration: moveDuration(140, reduced) })}>
          <PlusIcon />
        </Button>
      </Tipped>
      <Tipped tip="Fit cards to view">
        <Button variant="ghost" size="icon-sm" aria-label="Fit content" onClick={onFit}>
          <FitIcon />
        </Button>
      </Tipped>
    </div>
  );
}

/** The path from the notebook to the focused card; each step but the last leaves the scope for it. */
export function FocusBreadcrumb({ notebookTitle, crumbs, onFocus }: { notebookTitle: string; crumbs: Card[]; onFocus: (id: string | null) => void }) {
  if (crumbs.length === 0) return null;
  return (
    <nav className="map-overlay map-overlay--top-centre map-breadcrumb" aria-label="Focus path">
      <Button variant="ghost" size="xs" onClick={() => onFocus(null)}>
        {notebookTitle}
      </Button>
      {crumbs.map((c, k) => (
        <span key={c.id} className="map-crumb">
          <ChevronRightIcon width={12} height={12} aria-hidden="true" />
          <Button variant="ghost" size="xs" disabled={k === crumbs.length - 1} onClick={() => onFocus(c.id)}>
            <span className="map-crumb-text">{cardTitle(c)}</span>
          </Button>
        </span>
      ))}
    </nav>
  );
}

/** Where Enter and Tab put a new card for the selected one. */
export function KeyHint({ selected, parent, notebookTitle, narrow }: { selected: Card; parent: Card | undefined; notebookTitle: string; narrow: boolean }) {
  return (
    <div className="map-overlay map-overlay--bottom-left map-key-hint" aria-live="polite">
      {!narrow && 'Keyboard insert: '}
      <kbd>Enter</kbd> sibling in <span className="map-hint-name">{parent ? shortName(parent) : notebookTitle}</span>
      {' · '}
      <kbd>Tab</kbd> child of <span className="map-hint-name">{shortName(selected)}</span>
    </div>
  );
}
