import { Link } from '@tanstack/react-router';
import type { BookActivity } from '../../shell/bridge/types';
import { bookLine } from '../model/activity';

interface Props {
  books: readonly BookActivity[];
  loading: boolean;
  /** The report failed: its error shows above, so no empty state here. */
  failed: boolean;
  goalMinutes: number;
}

export function SourcesPanel({ books, loading, failed, goalMinutes }: Props) {
  return (
    <section className="activity-panel" aria-labelledby="activity-sources">
      <header className="activity-panel-header">
        <h2 id="activity-sources">Sources in this period</h2>
        <Link to="/settings" className="activity-goal-link">
          {goalMinutes > 0 ? `Goal ${goalMinutes} min/day` : 'No daily goal'}
        </Link>
      </header>
      {failed ? null : books.length === 0 ? (
        <p className="activity-empty">{loading ? 'Loading…' : 'Nothing was read or excerpted in this period.'}</p>
      ) : (
        <ul className="activity-books">
          {books.map((book, i) => (
            <li key={book.documentId ?? `removed-${i}`}>
              <span className="activity-book-title">{book.title}</span>
              <span className="activity-book-line">{bookLine(book, true)}</span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
