import { barHeight, forecastBars, forecastSummary } from '../model/display';

/** The week ahead as seven bars, today first. */
export function ForecastChart({ forecast, today }: { forecast: readonly number[]; today: Date }) {
  const bars = forecastBars(forecast, today);
  return (
    <section className="review-panel" aria-labelledby="review-week-title">
      <h2 id="review-week-title">The week ahead</h2>
      <p className="review-muted">{forecastSummary(forecast)}</p>
      <ol className="review-forecast" aria-label="Due per day">
        {bars.map((bar, i) => (
          <li key={i} aria-label={`${bar.label}: ${bar.count}`}>
            <span className="review-forecast-count">{bar.count > 0 ? bar.count : ''}</span>
            <span className="review-forecast-bar" style={{ height: `${barHeight(bar.ratio)}px` }} />
            <span className="review-forecast-label">{bar.label}</span>
          </li>
        ))}
      </ol>
    </section>
  );
}
