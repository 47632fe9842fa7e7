import type { ReactNode } from 'react';
import { formatDuration, type Totals } from '../model/activity';
import { TimerIcon } from './icons';

function StatCard({ label, value, hint, aside }: { label: string; value: string; hint?: ReactNode; aside?: ReactNode }) {
  return (
    <div className="activity-stat">
      <div className="activity-stat-text">
        <span className="activity-stat-label">{label}</span>
        <span className="activity-stat-value">{value}</span>
        {hint !== undefined && <span className="activity-stat-hint">{hint}</span>}
      </div>
      {aside}
    </div>
  );
}

function ProgressRing({ share }: { share: number }) {
  const circumference = 2 * Math.PI * 15;
  return (
    <svg className="activity-ring" width="36" height="36" viewBox="0 0 36 36" aria-hidden="true">
      <circle cx="18" cy="18" r="15" fill="none" strokeWidth="4" className="activity-ring-track" />
      {share > 0 && (
      <circle
        cx="18"
        cy="18"
        r="15"
        fill="none"
        strokeWidth="4"
        strokeLinecap="round"
        className="activity-ring-fill"
        strokeDasharray={`${share * circumference} ${circumference}`}
        transform="rotate(-90 18 18)"
      />
      )}
    </svg>
  );
}

interface Props {
  period: number;
  todayActiveMs: number;
  goalMinutes: number;
  share: number;
  streak: number;
  totals: Totals;
}

export function StatCards({ period, todayActiveMs, goalMinutes, share, streak, totals }: Props) {
  const hasGoal = goalMinutes > 0;
  return (
    <div className="activity-stats">
      <StatCard
        label="Read today"
        value={formatDuration(todayActiveMs)}
        hint={hasGoal ? `${Math.round(share * 100)}% of ${goalMinutes} min` : undefined}
        aside={hasGoal ? <ProgressRing share={share} /> : <TimerIcon className="activity-stat-icon" width={28} height={28} />}
      />
      <StatCard label={hasGoal ? 'Days at goal' : 'Days read in a row'} value={`${streak}${streak === 1 ? ' day' : ' days'}`} hint="in a row" />
      <StatCard
        label={`Read in ${period} days`}
        value={formatDuration(totals.activeMs)}
        hint={`${Math.round(totals.pages)} p. · ${totals.activeDays} active days`}
      />
      <StatCard label={`Listened in ${period} days`} value={formatDuration(totals.listenedMs)} hint="real playback time" />
      <StatCard label="Made in this period" value={`${totals.cards} excerpts`} hint={`${totals.reviews} reviews`} />
    </div>
  );
}
