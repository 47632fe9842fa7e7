import { type ComponentType, type CSSProperties, type MouseEvent, useEffect, useRef, useState } from 'react';
import { cn } from '../../kit/model/cn';
import { markerColors, markerColorVars, type MarkerColor } from '../../kit/model/markers';
import { Popover, PopoverAnchor, PopoverContent } from '../../kit/components/Popover';
import { PointAnchor, type ScreenPoint } from '../../cards/components/CardPopover';
import { eventDetail, isEditableTarget, type PopoverAction, popoverKeyAction, readerEvents, readSelectionShortcut, shortcutAction } from '../model/events';
import { excerptHintSeen } from '../model/excerpt';
import { safeStorage } from '../model/preferences';
import { type PanelOffset, type SelectionPanelProps, useSelectionPanels } from './selectionPanels';
import './reader.css';

export interface SelectionPopoverProps {
  at: ScreenPoint;
  text: string;
  defaultColor: MarkerColor;
  onExcerpt: (color: MarkerColor, withNote: boolean, note?: string) => void;
  onDismiss: () => void;
  /** Without it there is no listen action. */
  onListen?: () => void;
  sourceTitle?: string;
  /** The explain and translate panels; those of `SelectionPanelsContext` unless given. */
  explainPanel?: ComponentType<SelectionPanelProps> | null;
  translatePanel?: ComponentType<SelectionPanelProps> | null;
  /** A screen box the popover keeps clear of (a captured area): it opens below it, else above. */
  around?: ScreenBox;
  /** The element the popover stays inside (the reader's pages), rather than the whole window. */
  boundary?: Element | null;
}

export interface ScreenBox {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

function BoxAnchor({ box }: { box: ScreenBox }) {
  const style: CSSProperties = {
    position: 'fixed',
    left: box.left,
    top: box.top,
    width: box.right - box.left,
    height: box.bottom - box.top,
    pointerEvents: 'none',
  };
  return (
    <PopoverAnchor asChild>
      <span style={style} />
    </PopoverAnchor>
  );
}

type OpenPanel = 'explain' | 'translate' | null;

export const EXCERPT_HINT = 'This creates a card — find it on your map';
const origin: PanelOffset = { x: 0, y: 0 };

/** Where the popover's content sits: shifted by the panels' offset while a panel is open. */
export const popoverShift = (panel: OpenPanel, offset: PanelOffset): CSSProperties =>
  panel !== null && (offset.x !== 0 || offset.y !== 0) ? { translate: `${offset.x}px ${offset.y}px` } : {};

/**
 * The actions for a pending selection or region: marker colours, excerpt, excerpt with a note, and
 * (for text that is not blank) the explain and translate panels. Opening it leaves the focus and the
 * selection where they are.
 */
export function SelectionPopover(props: SelectionPopoverProps) {
  const { at, text, defaultColor, onExcerpt, onDismiss, onListen, sourceTitle } = props;
  const panels = useSelectionPanels();
  const Explain = props.explainPanel === undefined ? panels.explain : props.explainPanel;
  const Translate = props.translatePanel === undefined ? panels.translate : props.translatePanel;
  const [color, setColor] = useState<MarkerColor>(defaultColor);
  const [panel, setPanel] = useState<OpenPanel>(null);
  const [offset, setOffset] = useState<PanelOffset>(origin);
  const [hint] = useState(() => !excerptHintSeen(safeStorage()));
  const [content, setContent] = useState<HTMLDivElement | null>(null);
  const blank = text.trim() === '';
  const offers = { textBlank: blank, canListen: onListen !== undefined, canExplain: Explain !== null, canTranslate: Translate !== null };

  // The key and event handlers see the latest state without being installed again.
  const latest = useRef({ color, panel, offers, onExcerpt, onListen });
  latest.current = { color, panel, offers, onExcerpt, onListen };

  useEffect(() => {
    const run = (action: PopoverAction) => {
      const { color: current, onExcerpt: excerpt, onListen: listen } = latest.current;
      if (action.kind === 'excerpt') excerpt(action.color ?? current, action.withNote);
      else if (action.kind === 'listen') listen?.();
      else setPanel(action.kind);
    };
    const onKey = (e: KeyboardEvent) => {
      if (latest.current.panel !== null || isEditableTarget(e.target)) return;
      const action = popoverKeyAction(e, latest.current.offers);
      if (action === null) return;
      e.preventDefault();
      run(action);
    };
    const onTranslate = () => {
      if (latest.current.panel === null && !latest.current.offers.textBlank && latest.current.offers.canTranslate) setPanel('translate');
    };
    const onShortcut = (e: Event) => {
      if (latest.current.panel !== null) return;
      const action = shortcutAction(readSelectionShortcut(eventDetail(e)), latest.current.offers);
      if (action !== null) run(action);
    };
    document.addEventListener('keydown', onKey);
    window.addEventListener(readerEvents.translateSelection, onTranslate);
    window.addEventListener(readerEvents.selectionShortcut, onShortcut);
    return () => {
      document.removeEventListener('keydown', onKey);
      window.removeEventListener(readerEvents.translateSelection, onTranslate);
      window.removeEventListener(readerEvents.selectionShortcut, onShortcut);
    };
  }, []);

  const back = () => {
    setPanel(null);
    setOffset(origin);
  };
  // A press inside keeps the selection, except where the user types.
  const keepSelection = (e: MouseEvent) => {
    if (!isEditableTarget(e.target)) e.preventDefault();
  };
  const Panel = panel === 'explain' ? Explain : panel === 'translate' ? Translate : null;

  return (
    <Popover open onOpenChange={(open) => !open && onDismiss()}>
      {props.around ? <BoxAnchor box={props.around} /> : <PointAnchor at={at} />}
      <PopoverContent
        ref={setContent}
        className={cn('selection-popover', Panel !== null && 'has-panel', hint && Panel === null && 'has-hint')}
        side="bottom"
        align="center"
        sideOffset={10}
        collisionPadding={12}
        collisionBoundary={props.boundary ?? undefined}
        aria-label="Selection actions"
        onOpenAutoFocus={(e) => e.preventDefault()}
        onCloseAutoFocus={(e) => e.preventDefault()}
        onMouseDown={keepSelection}
        style={popoverShift(panel, offset)}
      >
        {Panel !== null ? (
          <Panel
            text={text}
            source={panel === 'explain' ? sourceTitle : undefined}
            markerColor={color}
            offset={offset}
            onOffsetChange={setOffset}
            content={content}
            onBack={back}
            onExcerpt={(note) => onExcerpt(color, true, note)}
          />
        ) : (
          <>
            {hint && <p className="selection-hint">{EXCERPT_HINT}</p>}
            <div className="selection-actions">
              <div className="selection-swatches" role="group" aria-label="Marker colour">
                {markerColors.map((c) => (
                  <button
                    key={c}
                    type="button"
                    className={cn('selection-swatch', c === color && 'is-current')}
                    style={{ '--swatch': markerColorVars[c] } as CSSProperties}
                    aria-label={`${c} marker`}
                    aria-pressed={c === color}
                    onPointerEnter={() => setColor(c)}
                    onFocus={() => setColor(c)}
                    onClick={() => onExcerpt(c, false)}
                  />
                ))}
              </div>
              <span className="selection-divider" aria-hidden="true" />
              <ActionButton label="Excerpt" keySign="↵" onClick={() => onExcerpt(color, false)} />
              <ActionButton label="+ note" ariaLabel="Excerpt with a note" keySign="⇧↵" onClick={() => onExcerpt(color, true)} />
              {!blank && (Explain !== null || Translate !== null) && <span className="selection-divider" aria-hidden="true" />}
              {!blank && Explain !== null && (
                <ActionButton label="Explain selection" keySign="E" title="Explain selection (E)" onClick={() => setPanel('explain')} />
              )}
              {!blank && Translate !== null && (
                <ActionButton label="Translate selection" keySign="T" title="Translate selection (T)" onClick={() => setPanel('translate')} />
              )}
              {onListen && (
                <ActionButton label="Read selection aloud" keySign="L" title="Read selection aloud (L)" onClick={onListen} />
              )}
            </div>
          </>
        )}
      </PopoverContent>
    </Popover>
  );
}

interface ActionButtonProps {
  label: string;
  keySign: string;
  ariaLabel?: string;
  title?: string;
  onClick: () => void;
}

function ActionButton({ label, keySign, ariaLabel, title, onClick }: ActionButtonProps) {
  return (
    <button type="button" className="selection-action" aria-label={ariaLabel} title={title} onClick={onClick}>
      <span>{label}</span>
      <kbd aria-hidden="true">{keySign}</kbd>
    </button>
  );
}
