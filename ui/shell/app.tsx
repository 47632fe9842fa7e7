import '../kit/styles/theme.css';
import '../kit/styles/kit.css';
import './styles/shell.css';

import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { RouterProvider } from '@tanstack/react-router';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { TooltipProvider } from '../kit/components/Tooltip';
import { installEventListener } from './bridge/events';
import { migrateLegacyStorageKeys } from './model/storage';
import { installStreamIteration } from './model/streams';
import { initTheme } from './model/theme';
import { startsOnLibrary } from './model/startRoute';
import { createAppRouter, startLibrary } from './router';

installEventListener();

try {
  migrateLegacyStorageKeys(localStorage);
} catch (error) {
  console.warn('could not move the former preference keys', error);
}
initTheme();
installStreamIteration();

const queryClient = new QueryClient({
  defaultOptions: { queries: { retry: false, staleTime: 30_000 } },
});
// The first screen waits on its lists and its code: ask for both before the router and React start.
if (startsOnLibrary(location.hash)) startLibrary(queryClient);
const router = createAppRouter(queryClient);

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <QueryClientProvider client={queryClient}>
      <TooltipProvider>
        <RouterProvider router={router} />
      </TooltipProvider>
    </QueryClientProvider>
  </StrictMode>,
);
