import type { ReactNode } from 'react';
import { useId } from 'react';
import { cn } from '../../kit/model/cn';

interface Props {
  title: string;
  description: string;
  children: ReactNode;
  className?: string;
}

/** One titled card of the Settings column. */
export function SettingsSection({ title, description, children, className }: Props) {
  const headingId = useId();
  return (
    <section className={cn('settings-section', className)} aria-labelledby={headingId}>
      <h2 id={headingId} className="settings-section-title">
        {title}
      </h2>
      <p className="settings-section-description">{description}</p>
      {children}
    </section>
  );
}
