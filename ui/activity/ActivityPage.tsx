import { useState } from 'react';
import { Button } from '../kit/components/Button';
import { dayOffsetMs, useReadingActivity } from '../shell/bridge/reading';
import { ActivityError } from './components/ActivityError';
import { BarChart } from './components/BarChart';
import { DayPanel } from './components/DayPanel';
import { HeatMap } from './components/HeatMap';
import { SourcesPanel } from './components/SourcesPanel';
import { StatCards } from './components/StatCards';
import { dayNumber, emptyDay, fillDays, goalShare, type Metric, METRICS, PERIODS, streak, totals } from './model/activity';
import { useReadingGoal } from './model/readingGoal';
import './activity.css';

function calendarNote(metric: Metric, noReading: boolean, noListening: boolean): string {
  if (metric === 'pages') return 'An EPUB reflows and has no pages; its progress is converted at a nominal 300-page book.';
  if (metric === 'listening' && noListening)
    return 'No listening time recorded yet in this period — this metric starts with this version of the app.';
  if (metric === 'minutes' && noReading)
    return 'No reading time recorded yet in this period — excerpts and reviews go back through the whole history, reading time only from the day it started being measured.';
  return 'Pick a day to see what it was made of.';
}

export function ActivityPage() {
  const [period, setPeriod] = useState(365);
  const [metric, setMetric] = useState<Metric>('minutes');
  const [chosen, setChosen] = useState<number | null>(null);
  const [goal] = useReadingGoal();
  const now = new Date();
  const today = dayNumber(now.getTime(), dayOffsetMs(now));
  const first = today - period + 1;
  const report = useReadingActivity(first, today);

  const days = fillDays(report.data?.days ?? [], first, today);
  const sum = totals(days);
  const todayEntry = days[days.length - 1] ?? emptyDay(today);
  const loaded = report.isSuccess;
  // A chosen day belongs to the period it was picked in.
  const changePeriod = (days: number) => {
    setPeriod(days);
    setChosen(null);
  };
  const choose = (day: number) => setChosen((current) => (current === day ? null : day));
  const chosenEntry = chosen === null ? null : (days.find((d) => d.day === chosen) ?? emptyDay(chosen));

  return (
    <section className="activity" aria-labelledby="screen-title">
      <header className="activity-header">
        <div>
          <h1 id="screen-title" className="screen-title">
            Activity
          </h1>
          <p className="screen-muted">Reading time counts active attention; listening time counts only while read aloud is playing.</p>
        </div>
        <div className="activity-choices" role="group" aria-label="Period">
          {PERIODS.map((p) => (
            <Button key={p.days} size="sm" variant={p.days === period ? 'default' : 'outline'} aria-pressed={p.days === period} onClick={() => changePeriod(p.days)}>
              {p.label}
            </Button>
          ))}
        </div>
      </header>
      <div className="activity-body">
        {report.isError && <ActivityError error={report.error} onRetry={() => void report.refetch()} />}
        <StatCards
          period={period}
          todayActiveMs={todayEntry.activeMs}
          goalMinutes={goal.dailyMinutes}
          share={goalShare(todayEntry.activeMs, goal.dailyMinutes)}
          streak={streak(days, today, goal.dailyMinutes)}
          totals={sum}
        />
        <section className="activity-panel" aria-labelledby="activity-calendar">
          <header className="activity-panel-header">
            <h2 id="activity-calendar">Calendar</h2>
            <div className="activity-choices" role="group" aria-label="Metric">
              {METRICS.map((m) => (
                <Button key={m.value} size="xs" variant={m.value === metric ? 'default' : 'outline'} aria-pressed={m.value === metric} onClick={() => setMetric(m.value)}>
                  {m.label}
                </Button>
              ))}
            </div>
          </header>
          <HeatMap days={days} metric={metric} chosen={chosen} onChoose={choose} />
          <p className="activity-note">{calendarNote(metric, loaded && sum.activeMs === 0, loaded && sum.listenedMs === 0)}</p>
        </section>
        <div className="activity-panels">
          <section className="activity-panel" aria-labelledby="activity-bars">
            <header className="activity-panel-header">
              <h2 id="activity-bars">Last {30} days</h2>
            </header>
            <BarChart days={days.slice(-30)} metric={metric} goalMinutes={goal.dailyMinutes} chosen={chosen} onChoose={choose} />
          </section>
          {chosenEntry ? (
            <DayPanel entry={chosenEntry} onClose={() => setChosen(null)} />
          ) : (
            <SourcesPanel books={report.data?.books ?? []} loading={report.isPending} failed={report.isError} goalMinutes={goal.dailyMinutes} />
          )}
        </div>
      </div>
    </section>
  );
}
