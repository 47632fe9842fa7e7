import type { ReactNode } from 'react';
import { Button } from '../../kit/components/Button';
import type { Notebook, ReviewStats, TagDeck } from '../../shell/bridge/types';
import type { Scope } from '../model/sessionStore';
import { ForecastChart } from './ForecastChart';

export interface ReviewStartScreenProps {
  stats: ReviewStats | undefined;
  notebooks: readonly Notebook[];
  decks: readonly TagDeck[];
  onStart: (scope: Scope) => void;
}

/** Where the user picks the material of a session. */
export function ReviewStartScreen({ stats, notebooks, decks, onStart }: ReviewStartScreenProps) {
  const dueNow = stats?.dueNow ?? 0;
  const withDue = notebooks.filter((n) => n.dueCount > 0);
  return (
    <div className="review-start">
      <header>
        <h1 id="screen-title" className="screen-title">
          Review
        </h1>
        <p className="review-muted">Choose the material for this session before the first card appears.</p>
      </header>
      <div className="review-start-panels">
        <section className="review-panel review-all" aria-labelledby="review-all-title">
          <h2 id="review-all-title">All due cards</h2>
          <p className="review-all-count">{dueNow > 0 ? `${dueNow} ready to review` : 'Nothing due right now'}</p>
          <Button disabled={dueNow === 0} onClick={() => onStart({ notebookId: null, tagId: null })}>
            Start all
          </Button>
        </section>
        {stats?.forecast && <ForecastChart forecast={stats.forecast} today={new Date()} />}
      </div>
      {withDue.length > 0 && (
        <StartSection id="review-notebooks-title" title="By notebook">
          <ul className="review-rows">
            {withDue.map((n) => (
              <li key={n.id}>
                <button type="button" className="review-row" onClick={() => onStart({ notebookId: n.id, tagId: null })}>
                  <span className="review-row-title">{n.title}</span>
                  <span className="review-row-count">{`${n.dueCount} due`}</span>
                </button>
              </li>
            ))}
          </ul>
        </StartSection>
      )}
      {decks.length > 0 && (
        <StartSection id="review-tags-title" title="By tag">
          <div className="review-chips">
            {decks.map((d) => (
              <button key={d.tagId} type="button" className="review-chip" onClick={() => onStart({ notebookId: null, tagId: d.tagId })}>
                #{d.name}
                <span className="review-chip-count">{d.dueCount}</span>
              </button>
            ))}
          </div>
        </StartSection>
      )}
    </div>
  );
}

function StartSection({ id, title, children }: { id: string; title: string; children: ReactNode }) {
  return (
    <section className="review-section" aria-labelledby={id}>
      <h2 id={id}>{title}</h2>
      {children}
    </section>
  );
}
