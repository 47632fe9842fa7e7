import { type QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { type AnyRouter, RouterProvider } from '@tanstack/react-router';
import { StrictMode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { TooltipProvider } from '../kit/components/Tooltip';

/** The front end's element tree around `router`. */
export function AppRoot({ queryClient, router }: { queryClient: QueryClient; router: AnyRouter }) {
  return (
    <StrictMode>
      <QueryClientProvider client={queryClient}>
        <TooltipProvider>
          <RouterProvider router={router} />
        </TooltipProvider>
      </QueryClientProvider>
    </StrictMode>
  );
}

/**
 * Resolves the address's route (its redirects, loaders and lazy code) and only then starts React in
 * `container`, so React's first pass draws that route: a router mounted unloaded renders once with no
 * route, loads, and renders again. A route that fails to load still renders, with its error screen.
 */
export async function startApp(container: HTMLElement, queryClient: QueryClient, router: AnyRouter): Promise<Root> {
  try {
    await router.load();
  } catch (error) {
    console.error('the first route did not load', error);
  }
  const root = createRoot(container);
  root.render(<AppRoot queryClient={queryClient} router={router} />);
  return root;
}
