import type { Ref } from 'react';
import type { Card, DueCard, ReviewStats } from '../../shell/bridge/types';
import type { RatingOption } from '../model/scheduler';
import { RatingRow, RevealHint, ToolRow } from './ReviewControls';
import { ReviewCardView } from './ReviewCardView';

export interface ReviewSessionProps {
  /** The session's root; the page focuses it after a tool was clicked, so Space and the digits still reach the screen. */
  ref?: Ref<HTMLDivElement>;
  label: string;
  queue: readonly DueCard[];
  first: DueCard;
  reviewedCount: number;
  stats: ReviewStats | undefined;
  source: string | null;
  imagesDir: string | null;
  revealed: boolean;
  options: readonly RatingOption[];
  saving: boolean;
  canUndo: boolean;
  onLeave: () => void;
  onReveal: () => void;
  onRate: (option: RatingOption) => void;
  onUndo: () => void;
  onLater: () => void;
  onEdit: () => void;
  onJump: (card: Card) => void;
}

/** The card under review with its counts, its ratings and the session's tools. */
export function ReviewSession(p: ReviewSessionProps) {
  return (
    <div ref={p.ref} className="review-session" tabIndex={-1}>
      <header className="review-session-header">
        <button type="button" className="review-scope" onClick={p.onLeave} title="Back to the start screen">
          {p.label}
        </button>
        <span>{`Left ${p.queue.length}`}</span>
        <span>{`Session ${p.reviewedCount}`}</span>
        <span>{`Streak ${p.stats?.streakDays ?? 0}d`}</span>
      </header>
      <ReviewCardView
        card={p.first.card}
        source={p.source}
        imagesDir={p.imagesDir}
        revealed={p.revealed}
        onReveal={p.onReveal}
        onJump={() => p.onJump(p.first.card)}
      />
      {p.revealed ? <RatingRow options={p.options} disabled={p.saving} onRate={p.onRate} /> : <RevealHint />}
      <ToolRow canUndo={p.canUndo} canPostpone={p.queue.length > 1} onUndo={p.onUndo} onLater={p.onLater} onEdit={p.onEdit} />
    </div>
  );
}
