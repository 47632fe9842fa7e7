import type { ReactNode } from 'react';
import { Button } from '../../kit/components/Button';
import { Spinner } from '../../kit/components/Spinner';

export function Loading({ text }: { text: string }) {
  return (
    <p className="screen-muted" role="status">
      <Spinner /> {text}
    </p>
  );
}

export function Failure({ text, onRetry }: { text: string; onRetry: () => void }) {
  return (
    <div className="screen-failure" role="alert">
      <p>{text}</p>
      <Button variant="outline" size="sm" onClick={onRetry}>
        Retry
      </Button>
    </div>
  );
}

export function EmptyState({ title, hint, children }: { title: string; hint: string; children: ReactNode }) {
  return (
    <section className="library-empty" aria-label={title}>
      <h2>{title}</h2>
      <p>{hint}</p>
      {children}
    </section>
  );
}
