import type { ActivityDay } from '../../shell/bridge/types';
import { dayValueText, longDate, type Metric, metricValue, shortDate } from '../model/activity';

interface Props {
  days: readonly ActivityDay[];
  metric: Metric;
  goalMinutes: number;
  chosen: number | null;
  onChoose: (day: number) => void;
}

export function BarChart({ days, metric, goalMinutes, chosen, onChoose }: Props) {
  const goalLine = metric === 'minutes' && goalMinutes > 0 ? goalMinutes : 0;
  const max = Math.max(1, goalLine, ...days.map((d) => metricValue(d, metric)));
  return (
    <div className="bars">
      <div className="bars-area">
        {goalLine > 0 && (
          <div className="bars-goal" style={{ bottom: `${(goalLine / max) * 100}%` }}>
            <span>goal {goalMinutes} min</span>
          </div>
        )}
        {days.map((d) => {
          const value = metricValue(d, metric);
          const height = value > 0 ? Math.max(0.04, value / max) : 0.02;
          return (
            <button
              key={d.day}
              type="button"
              className="bars-day"
              title={`${longDate(d.day)} — ${dayValueText(d, metric)}`}
              aria-label={`${longDate(d.day)}, ${dayValueText(d, metric)}`}
              aria-pressed={d.day === chosen}
              onClick={() => onChoose(d.day)}
            >
              <span
                className="bars-bar"
                data-empty={value > 0 ? undefined : ''}
                data-chosen={d.day === chosen ? '' : undefined}
                style={{ height: `${height * 100}%` }}
              />
            </button>
          );
        })}
      </div>
      {days.length > 0 && (
        <div className="bars-dates">
          <span>{shortDate(days[0]!.day)}</span>
          <span>{shortDate(days[days.length - 1]!.day)}</span>
        </div>
      )}
    </div>
  );
}
