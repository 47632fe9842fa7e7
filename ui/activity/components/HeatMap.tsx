import { useLayoutEffect, useRef } from 'react';
import type { ActivityDay } from '../../shell/bridge/types';
import { dayValueText, heatColumns, heatLevel, longDate, type Metric, metricValue } from '../model/activity';

const ROW_LABELS = ['Mon', '', 'Wed', '', 'Fri', '', 'Sun'];

interface CellProps {
  day: ActivityDay;
  metric: Metric;
  level: number;
  chosen: boolean;
  onChoose: (day: number) => void;
}

function DayCell({ day, metric, level, chosen, onChoose }: CellProps) {
  const date = longDate(day.day);
  const value = dayValueText(day, metric);
  return (
    <button
      type="button"
      className="heatmap-cell"
      data-level={level}
      data-chosen={chosen ? '' : undefined}
      title={`${date} — ${value}`}
      aria-label={`${date}, ${value}`}
      aria-pressed={chosen}
      onClick={() => onChoose(day.day)}
    />
  );
}

interface Props {
  days: readonly ActivityDay[];
  metric: Metric;
  chosen: number | null;
  onChoose: (day: number) => void;
}

/** One column per week, Monday first; a cell's shade is its value against the period's peak. */
export function HeatMap({ days, metric, chosen, onChoose }: Props) {
  const peak = days.reduce((max, d) => Math.max(max, metricValue(d, metric)), 0);
  const columns = heatColumns(days);
  const scroller = useRef<HTMLDivElement>(null);
  // The latest weeks are the ones in view when the map is wider than its panel.
  useLayoutEffect(() => {
    const el = scroller.current;
    if (el) el.scrollLeft = el.scrollWidth;
  }, [days.length]);
  // The legend sits below the scroller, not in it: scrolled to the latest weeks, it would go out of view.
  return (
    <>
      <div className="heatmap-scroll" ref={scroller}>
        <div className="heatmap">
          <div className="heatmap-rows" aria-hidden="true">
            <span className="heatmap-month" />
            {ROW_LABELS.map((label, i) => (
              <span key={i} className="heatmap-row-label">
                {label}
              </span>
            ))}
          </div>
          {columns.map((column, c) => (
            <div key={c} className="heatmap-column">
              <span className="heatmap-month" aria-hidden="true">
                {column.month}
              </span>
              {column.cells.map((d, r) =>
                d === null ? (
                  <span key={r} className="heatmap-cell heatmap-pad" />
                ) : (
                  <DayCell key={r} day={d} metric={metric} level={heatLevel(metricValue(d, metric), peak)} chosen={d.day === chosen} onChoose={onChoose} />
                ),
              )}
            </div>
          ))}
        </div>
      </div>
      <div className="heatmap-legend" aria-hidden="true">
        <span>Less</span>
        {[0, 1, 2, 3, 4].map((level) => (
          <span key={level} className="heatmap-cell" data-level={level} />
        ))}
        <span>More</span>
      </div>
    </>
  );
}
