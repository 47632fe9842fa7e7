// The actions over a text selected in the book: an excerpt in one of the marker colours, with or
// without opening it for a note.
import { useEffect } from 'react';
import { Button } from '../../../kit/components/Button';
import { Popover, PopoverContent } from '../../../kit/components/Popover';
import { isMarkerColor, markerColors, markerColorVars, type MarkerColor } from '../../../kit/model/markers';
import { PointAnchor } from '../../../notebook/cards/components/CardPopover';
import type { Point } from '../model/selection';

export interface SelectionActionsProps {
  at: Point;
  text: string;
  color: string;
  onExcerpt: (color: MarkerColor, withNote: boolean) => void;
  onDismiss: () => void;
}

export function SelectionActions({ at, text, color, onExcerpt, onDismiss }: SelectionActionsProps) {
  const current: MarkerColor = isMarkerColor(color) ? color : 'yellow';
  // Keys pressed inside the book with text selected arrive as a window event.
  useEffect(() => {
    const onShortcut = (e: Event) => {
      const { key, shift } = (e as CustomEvent<{ key: string; shift: boolean }>).detail;
      if (key === 'Enter') onExcerpt(current, shift);
      const digit = Number(key);
      if (digit >= 1 && digit <= 5) onExcerpt(markerColors[digit - 1]!, shift);
    };
    window.addEventListener('kestrovan:selection-shortcut', onShortcut);
    return () => window.removeEventListener('kestrovan:selection-shortcut', onShortcut);
  }, [current, onExcerpt]);

  return (
    <Popover open onOpenChange={(open) => !open && onDismiss()}>
      <PointAnchor at={at} />
      <PopoverContent className="selection-popover" side="bottom" aria-label="Selection" onOpenAutoFocus={(e) => e.preventDefault()}>
        <p className="selection-popover-text">{text.length > 140 ? `${text.slice(0, 140)}…` : text}</p>
        <div className="selection-popover-colors">
          {markerColors.map((c, i) => (
            <button
              key={c}
              type="button"
              className="selection-popover-swatch"
              aria-pressed={c === current}
              aria-label={`Excerpt in ${c} (${i + 1})`}
              style={{ background: markerColorVars[c] }}
              onClick={() => onExcerpt(c, false)}
            />
          ))}
        </div>
        <div className="selection-popover-row">
          <Button size="sm" onClick={() => onExcerpt(current, false)}>
            Excerpt
          </Button>
          <Button size="sm" variant="outline" onClick={() => onExcerpt(current, true)}>
            Excerpt with note
          </Button>
        </div>
      </PopoverContent>
    </Popover>
  );
}
