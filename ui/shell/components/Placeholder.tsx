import type { ReactNode } from 'react';

/** The frame of a screen that is not built yet. */
export function Placeholder({ title, children }: { title: string; children?: ReactNode }) {
  return (
    <section className="screen" aria-labelledby="screen-title">
      <h1 id="screen-title" className="screen-title">
        {title}
      </h1>
      {children ?? <p className="screen-muted">This screen is not built yet.</p>}
    </section>
  );
}
