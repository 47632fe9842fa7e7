import { Button } from '../../kit/components/Button';
import { Tooltip, TooltipContent, TooltipTrigger } from '../../kit/components/Tooltip';
import type { RatingOption } from '../model/scheduler';

export function RatingRow({ options, disabled, onRate }: { options: readonly RatingOption[]; disabled: boolean; onRate: (option: RatingOption) => void }) {
  return (
    <div className="review-ratings" role="group" aria-label="Rate this card">
      {options.map((o) => (
        <Button
          key={o.rating}
          variant="outline"
          className={o.rating === 1 ? 'review-rating is-again' : 'review-rating'}
          disabled={disabled}
          onClick={() => onRate(o)}
        >
          <span className="review-rating-label">{o.label}</span>
          <span className="review-rating-hint">{`${o.interval} · ${o.rating}`}</span>
        </Button>
      ))}
    </div>
  );
}

export function RevealHint() {
  return (
    <p className="review-hint">
      <kbd>Space</kbd> reveal · <kbd>1–4</kbd> rate
    </p>
  );
}

function Tool({ label, tip, disabled, onClick }: { label: string; tip: string; disabled: boolean; onClick: () => void }) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        {/* A disabled button gets no pointer events, so the tip sits on a wrapper. */}
        <span className="review-tool">
          <Button variant="ghost" size="sm" disabled={disabled} onClick={onClick}>
            {label}
          </Button>
        </span>
      </TooltipTrigger>
      <TooltipContent>{tip}</TooltipContent>
    </Tooltip>
  );
}

export interface ToolRowProps {
  canUndo: boolean;
  canPostpone: boolean;
  onUndo: () => void;
  onLater: () => void;
  onEdit: () => void;
}

export function ToolRow({ canUndo, canPostpone, onUndo, onLater, onEdit }: ToolRowProps) {
  return (
    <div className="review-tools">
      <Tool label="Undo" tip="Undo the last rating (Ctrl+Z)" disabled={!canUndo} onClick={onUndo} />
      <Tool label="Later" tip="Show this card again later in the session (S)" disabled={!canPostpone} onClick={onLater} />
      <Tool label="Edit" tip="Edit this card's prompt (E)" disabled={false} onClick={onEdit} />
    </div>
  );
}
