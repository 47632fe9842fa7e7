import { Link } from '@tanstack/react-router';
import { Button } from '../../kit/components/Button';
import { BookIcon } from '../../kit/components/icons';
import { useReadingDayDetail } from '../../shell/bridge/reading';
import type { ActivityDay } from '../../shell/bridge/types';
import { bookLine, formatDuration, longDate } from '../model/activity';
import { ActivityError } from './ActivityError';
import { HighlighterIcon, RefreshIcon } from './icons';

export function daySummary(entry: ActivityDay): string {
  const parts: string[] = [];
  if (entry.activeMs > 0) parts.push(`${formatDuration(entry.activeMs)} reading`);
  if (entry.listenedMs > 0) parts.push(`${formatDuration(entry.listenedMs)} listened`);
  if (entry.pages > 0) parts.push(`${Math.round(entry.pages)} pages`);
  return parts.length > 0 ? parts.join(' · ') : 'No reading or listening recorded';
}

export function DayPanel({ entry, onClose }: { entry: ActivityDay; onClose: () => void }) {
  const detail = useReadingDayDetail(entry.day);
  const data = detail.data;
  const quiet = data && entry.activeMs <= 0 && entry.listenedMs <= 0 && data.excerpts.length === 0 && data.reviews === 0;
  return (
    <section className="activity-panel" aria-labelledby="activity-day">
      <header className="activity-panel-header">
        <div>
          <h2 id="activity-day">{longDate(entry.day)}</h2>
          <p className="activity-day-summary">
            {daySummary(entry)}
            {data && ` · ${data.excerpts.length} excerpts · ${data.reviews} reviews`}
          </p>
        </div>
        <Button size="sm" variant="ghost" onClick={onClose}>
          Close day
        </Button>
      </header>
      {detail.isError && <ActivityError error={detail.error} onRetry={() => void detail.refetch()} />}
      {quiet && <p className="activity-empty">A quiet day. Reading needs active attention; listening needs read aloud to be playing.</p>}
      {data && data.books.length > 0 && (
        <>
          <h3 className="activity-day-heading">
            <BookIcon /> Sources
          </h3>
          <ul className="activity-books">
            {data.books.map((book, i) => (
              <li key={book.documentId ?? `removed-${i}`}>
                {book.documentId ? (
                  <Link to="/document/$documentId" params={{ documentId: book.documentId }} className="activity-book-title">
                    {book.title}
                  </Link>
                ) : (
                  <span className="activity-book-title activity-removed">{book.title}</span>
                )}
                <span className="activity-book-line">{bookLine(book, false)}</span>
              </li>
            ))}
          </ul>
        </>
      )}
      {data && data.excerpts.length > 0 && (
        <>
          <h3 className="activity-day-heading">
            <HighlighterIcon /> Excerpts
          </h3>
          <ul className="activity-excerpts">
            {data.excerpts.map((excerpt) => (
              <li key={excerpt.cardId}>
                <Link to="/notebook/$notebookId" params={{ notebookId: excerpt.notebookId }} search={{ card: excerpt.cardId }}>
                  <span className="activity-excerpt-title">{excerpt.title}</span>
                  {excerpt.source && <span className="activity-excerpt-source">{excerpt.source}</span>}
                </Link>
              </li>
            ))}
          </ul>
        </>
      )}
      {data && data.reviews > 0 && (
        <p className="activity-reviews">
          <RefreshIcon /> {data.reviews} cards reviewed
        </p>
      )}
    </section>
  );
}
