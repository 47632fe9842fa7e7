import { type CSSProperties, useEffect, useMemo, useRef } from 'react';
import { highlightColorVars, markerColorVars } from '../../kit/model/markers';
import type { Card } from '../../shell/bridge/types';
import type { ScreenPoint } from '../../cards/components/CardPopover';
import { highlightAt, type PageHighlight, pageHighlights } from './pdfReaderModel';

export interface HighlightOverlayProps {
  pageNumber: number;
  cards: readonly Card[];
  selectedCardId: string | null;
  rotation: number;
  recallMode: boolean;
  revealedIds: ReadonlySet<string>;
  onReveal: (card: Card) => void;
  onCardClick: (card: Card, at: ScreenPoint) => void;
}

const pct = (v: number) => `${v * 100}%`;

function fillOf(h: PageHighlight) {
  return h.hidden ? 'var(--muted)' : highlightColorVars[h.color];
}

/** The document's cards painted over one page; a click on one reveals it (recall mode) or opens it. */
export function HighlightOverlay(props: HighlightOverlayProps) {
  const { pageNumber, cards, selectedCardId, rotation, recallMode, revealedIds } = props;
  const layer = useRef<HTMLDivElement>(null);
  const highlights = useMemo(
    () => pageHighlights(cards, pageNumber, rotation, recallMode, revealedIds),
    [cards, pageNumber, rotation, recallMode, revealedIds],
  );
  const latest = useRef({ highlights, props });
  latest.current = { highlights, props };

  useEffect(() => {
    const page = layer.current?.closest<HTMLElement>('[data-page]');
    if (!page) return;
    const onClick = (e: MouseEvent) => {
      const selection = window.getSelection();
      if (selection && !selection.isCollapsed) return;
      const box = page.getBoundingClientRect();
      if (!(box.width > 0) || !(box.height > 0)) return;
      const hit = highlightAt(latest.current.highlights, { x: (e.clientX - box.left) / box.width, y: (e.clientY - box.top) / box.height });
      if (!hit) return;
      e.stopPropagation();
      if (hit.hidden) latest.current.props.onReveal(hit.card);
      else latest.current.props.onCardClick(hit.card, { x: e.clientX, y: e.clientY });
    };
    page.addEventListener('click', onClick);
    return () => page.removeEventListener('click', onClick);
  }, []);

  // Painted in card order, as clicks are tested: what lies on top takes the click.
  return (
    <div ref={layer} className="pdf-highlights" aria-hidden="true">
      {highlights.flatMap((h) => {
        const selected = h.card.id === selectedCardId;
        if (h.outline) {
          return (
            <svg key={h.card.id} className={h.hidden ? 'pdf-highlight-outline is-hidden' : 'pdf-highlight-outline'} viewBox="0 0 1 1" preserveAspectRatio="none">
              <polygon
                data-card-id={h.card.id}
                points={h.outline.map((p) => `${p.x},${p.y}`).join(' ')}
                fill={fillOf(h)}
                stroke={selected ? 'var(--primary)' : h.hidden ? 'var(--faint)' : markerColorVars[h.color]}
                strokeWidth={selected ? 2 : 1}
                strokeDasharray={h.hidden ? '4 3' : undefined}
                strokeLinejoin="round"
                vectorEffect="non-scaling-stroke"
              />
            </svg>
          );
        }
        return h.rects.map((r, i) => (
          <div
            key={`${h.card.id}:${i}`}
            data-card-id={h.card.id}
            className={['pdf-highlight', h.hidden ? 'is-hidden' : '', selected ? 'is-selected' : ''].join(' ')}
            style={{ left: pct(r.x), top: pct(r.y), width: pct(r.w), height: pct(r.h), background: fillOf(h) } as CSSProperties}
          />
        ));
      })}
    </div>
  );
}
