// The page's entry, kept small so that it runs as soon as it arrives, before any large module is
// compiled: on a start at the Library it asks for the screen's two lists, which the core answers
// while the code loads, and for the screen's code beside the application's.
import { askEarly } from './bridge/invoke';
import { startsOnLibrary } from './model/startRoute';

const onLibrary = startsOnLibrary(location.hash);
if (onLibrary) askEarly(['list_documents', 'list_notebooks']);
import('./app').catch((error: unknown) => console.error('the application did not load', error));
if (onLibrary) void import('../library/LibraryPage').catch(() => undefined);
