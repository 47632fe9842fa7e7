import type { ReactNode } from 'react';
import { ArrowLeftIcon, ExpandIcon } from '../../kit/components/icons';
import type { FloatingPanel } from './useFloatingPanel';

/** "explanation panel" or "translation panel", for the handles' labels. */
type What = string;

export function PanelMoveHandle({ panel, what }: { panel: FloatingPanel; what: What }) {
  return (
    <button
      type="button"
      className="floating-move"
      aria-label={`Move ${what}`}
      title="Drag to move; double-click to reset; arrow keys move when focused"
      onDoubleClick={panel.resetOffset}
      {...panel.move}
    >
      <svg viewBox="0 0 12 16" width="10" height="14" aria-hidden="true">
        {[3, 8, 13].flatMap((y) => [3, 9].map((x) => <circle key={`${x}-${y}`} cx={x} cy={y} r="1.4" fill="currentColor" />))}
      </svg>
    </button>
  );
}

export function PanelExpandButton({ panel, what }: { panel: FloatingPanel; what: What }) {
  return (
    <button
      type="button"
      className="floating-icon-button"
      aria-label={panel.expanded ? `Restore ${what} size` : `Expand ${what}`}
      title={panel.expanded ? 'Restore panel size' : 'Expand panel'}
      aria-pressed={panel.expanded}
      onClick={panel.toggleExpanded}
    >
      <ExpandIcon aria-hidden="true" />
    </button>
  );
}

export function PanelResizeHandle({ panel, what }: { panel: FloatingPanel; what: What }) {
  return (
    <button
      type="button"
      className="floating-resize"
      aria-label={`Resize ${what}`}
      title="Drag to resize; arrow keys resize when focused"
      {...panel.resize}
    >
      <svg viewBox="0 0 10 10" width="10" height="10" aria-hidden="true">
        <path d="M9 1 1 9M9 5 5 9" stroke="currentColor" strokeWidth="1.2" fill="none" />
      </svg>
    </button>
  );
}

/** The frame both panels share: header, body and the corner grip, at the panel's size. */
export function FloatingFrame({ panel, what, header, children }: { panel: FloatingPanel; what: What; header: ReactNode; children: ReactNode }) {
  return (
    <section className="floating-panel" aria-label={what} style={{ width: panel.size.width, height: panel.size.height }}>
      <header className="floating-header">{header}</header>
      <div className="floating-body">{children}</div>
      <PanelResizeHandle panel={panel} what={what} />
    </section>
  );
}

/** The start of a panel's header: Back, the panel's icon and the move grip. */
export function PanelBack({ panel, what, icon, onBack }: { panel: FloatingPanel; what: What; icon: ReactNode; onBack: () => void }) {
  return (
    <>
      <button type="button" className="floating-icon-button" aria-label="Back to excerpt actions" title="Back to excerpt actions" onClick={onBack}>
        <ArrowLeftIcon />
      </button>
      <span className="floating-title-icon">{icon}</span>
      <PanelMoveHandle panel={panel} what={what} />
    </>
  );
}
