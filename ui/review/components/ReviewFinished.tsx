import { Button } from '../../kit/components/Button';
import type { ReviewStats } from '../../shell/bridge/types';

export interface ReviewFinishedProps {
  reviewedCount: number;
  stats: ReviewStats | undefined;
  canUndo: boolean;
  undoing: boolean;
  onUndo: () => void;
  onBack: () => void;
}

/** The end of a session, or a session with nothing to review. */
export function ReviewFinished({ reviewedCount, stats, canUndo, undoing, onUndo, onBack }: ReviewFinishedProps) {
  return (
    <div className="review-finished" role="status">
      {reviewedCount > 0 ? <CelebrationIcon /> : <RepeatIcon />}
      <h2>{reviewedCount > 0 ? `Session done — ${reviewedCount} cards reviewed` : 'Nothing due'}</h2>
      <p className="review-muted">
        {stats ? `Reviewed today: ${stats.reviewedToday} · Streak: ${stats.streakDays}d` : 'Excerpts you create are scheduled with FSRS'}
      </p>
      {stats && <TodayBars reviewedToday={stats.reviewedToday} dueNow={stats.dueNow} />}
      <div className="review-finished-actions">
        {canUndo && (
          <Button variant="outline" disabled={undoing} onClick={onUndo}>
            Undo last rating
          </Button>
        )}
        <Button onClick={onBack}>Back to review</Button>
      </div>
    </div>
  );
}

/** Today's work against what is still due, drawn as two bars of one scale. */
function TodayBars({ reviewedToday, dueNow }: { reviewedToday: number; dueNow: number }) {
  const max = Math.max(1, reviewedToday, dueNow);
  const rows = [
    { label: 'Reviewed today', count: reviewedToday, className: 'is-done' },
    { label: 'Still due', count: dueNow, className: 'is-due' },
  ];
  return (
    <dl className="review-today" aria-label="Today">
      {rows.map((r) => (
        <div key={r.label}>
          <dt>{r.label}</dt>
          <dd>
            {r.count > 0 && <span className={`review-today-bar ${r.className}`} style={{ width: `${(100 * r.count) / max}%` }} />}
            <span className="review-today-count">{r.count}</span>
          </dd>
        </div>
      ))}
    </dl>
  );
}

const iconProps = {
  viewBox: '0 0 24 24',
  width: 40,
  height: 40,
  fill: 'none',
  stroke: 'currentColor',
  strokeWidth: 1.6,
  strokeLinecap: 'round' as const,
  strokeLinejoin: 'round' as const,
  'aria-hidden': true,
  className: 'review-finished-icon',
};

function CelebrationIcon() {
  return (
    <svg {...iconProps}>
      <path d="M4 20 9.5 6.5l8 8z" />
      <path d="M14 4.5c.6 1 .6 2-.2 3M19.5 10c-1-.6-2-.6-3 .2M18 3v2M21 6h-2M16 1.5l.5 1" />
    </svg>
  );
}

function RepeatIcon() {
  return (
    <svg {...iconProps}>
      <path d="M17 2l3 3-3 3" />
      <path d="M4 11V9a4 4 0 0 1 4-4h12" />
      <path d="M7 22l-3-3 3-3" />
      <path d="M20 13v2a4 4 0 0 1-4 4H4" />
    </svg>
  );
}
