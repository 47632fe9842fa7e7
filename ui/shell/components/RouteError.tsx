import type { ErrorComponentProps } from '@tanstack/react-router';

/** The router's error view: the failure's own text. */
export function RouteError({ error }: ErrorComponentProps) {
  const message = error instanceof Error ? error.message : String(error);
  return (
    <div className="route-error" role="alert">
      <h1>This page could not be opened</h1>
      <p className="route-error-text">{message}</p>
    </div>
  );
}
