// The folder order of the front end, checked by `npm run layers` (part of `npm test`).
//
// Units, lowest first. A module may import from its own unit or the units below it, never from one
// above, and no top folder may reach itself again through others. Tests and their fixtures
// (testSupport, bench) and the lint tooling are left out of the check: a test may mount the whole app to drive a journey,
// which is upward by nature; they are not shipped.
const UNITS = [
  { name: 'kit', path: '^kit/' },
  // The shell's bridge, models and the controls several screens share; its router, entry and app sit at the top.
  { name: 'shell', path: '^shell/(?!(router|main|app)\\.tsx$)' },
  // Shared pieces: book loading and the places in a book, then the card components several screens show.
  { name: 'books', path: '^books/' },
  { name: 'cards', path: '^cards/' },
  // The features, each using only those before it.
  { name: 'indexing', path: '^indexing/' },
  { name: 'activity', path: '^activity/' },
  { name: 'library', path: '^library/' },
  { name: 'reader', path: '^reader/' },
  { name: 'review', path: '^review/' },
  { name: 'settings', path: '^settings/' },
  { name: 'assistant', path: '^assistant/' },
  { name: 'search', path: '^search/' },
  // The workspace, which composes reader, map and assistant.
  { name: 'notebook', path: '^notebook/' },
  { name: 'app', path: '^shell/(router|main|app)\\.tsx$' },
];

const upward = UNITS.slice(0, -1).map((unit, index) => ({
  name: `${unit.name}-imports-upward`,
  comment: `${unit.name} may import only from itself and the units listed before it`,
  severity: 'error',
  from: { path: unit.path },
  to: { path: UNITS.slice(index + 1).map((above) => above.path) },
}));

module.exports = {
  forbidden: [
    ...upward,
    {
      // Folders of one top folder may import each other; a loop through another top folder is a fault.
      name: 'top-folder-cycle',
      comment: 'top folders must not import each other in a loop',
      severity: 'error',
      scope: 'folder',
      from: { path: '^([^/]+)' },
      to: { circular: true, pathNot: '^$1(/|$)' },
    },
    {
      name: 'outside-the-units',
      comment: 'every module of the app belongs to a unit of the list above',
      severity: 'error',
      from: { pathNot: UNITS.map((unit) => unit.path) },
      to: {},
    },
  ],
  options: {
    exclude: { path: ['\\.test\\.tsx?$', '^(testSupport|bench|eslint|stylelint|dist|node_modules)/', '^[^/]+\\.[cm]?[jt]s$'] },
    doNotFollow: { path: 'node_modules' },
    tsConfig: { fileName: 'tsconfig.json' },
    tsPreCompilationDeps: true,
  },
};
