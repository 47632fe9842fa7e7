import '../kit/styles/theme.css';
import '../kit/styles/kit.css';
import './styles/shell.css';

import { QueryClient } from '@tanstack/react-query';
import { installEventListener } from './bridge/events';
import { migrateLegacyStorageKeys } from './model/storage';
import { installStreamIteration } from './model/streams';
import { initTheme } from './model/theme';
import { startsOnLibrary } from './model/startRoute';
import { createAppRouter, startLibrary } from './router';
import { startApp } from './startApp';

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

void startApp(document.getElementById('root')!, queryClient, router);
