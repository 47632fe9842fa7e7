// The page's entry, kept small so that it runs as soon as it arrives: the first screen's lists are
// asked for here, and the core answers them while the application's code still loads and compiles.
import { askEarly } from './bridge/invoke';
import { startsOnLibrary } from './model/startRoute';

if (startsOnLibrary(location.hash)) askEarly(['list_documents', 'list_notebooks']);

import('./app').catch((error: unknown) => console.error('the application did not load', error));
