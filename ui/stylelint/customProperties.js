// Which CSS custom properties the front end defines and reads, found by reading the sources. The theme
// (kit/styles/theme.css) defines the shared tokens; a sheet may define its own; script sets some inline
// (a style object's `'--name':` key, or `style.setProperty('--name', ...)`), for the sheets to read.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

export const uiRoot = dirname(dirname(fileURLToPath(import.meta.url)));
export const themeFile = join(uiRoot, 'kit/styles/theme.css');

const NAME = '--[A-Za-z0-9_-]+';
const withoutComments = (css) => css.replace(/\/\*[\s\S]*?\*\//g, '');

/** Names a style sheet declares (`--name: value`), in any rule. */
export const definedInSheet = (css) => new Set([...withoutComments(css).matchAll(new RegExp(`(${NAME})\\s*:`, 'g'))].map((m) => m[1]));

/** Names a script sets inline on an element. */
export const setInScript = (source) =>
  new Set(
    [
      ...source.matchAll(new RegExp(`['"](${NAME})['"]\\s*:`, 'g')),
      ...source.matchAll(new RegExp(`setProperty\\(\\s*['"\`](${NAME})['"\`]`, 'g')),
    ].map((m) => m[1]),
  );

/**
 * Every `var(--name ...)` in a text, with its line and whether it carries a fallback. In a sheet only the
 * outermost name of a nested `var(--a, var(--b))` counts as having one.
 */
export function varReads(text) {
  const reads = [];
  for (const m of text.matchAll(new RegExp(`var\\(\\s*(${NAME})\\s*([,)])?`, 'g'))) {
    reads.push({ name: m[1], line: text.slice(0, m.index).split('\n').length, fallback: m[2] === ',' });
  }
  return reads;
}

/** The front end's own files ending in one of `extensions`, tests and build output left out. */
export function sourceFiles(extensions, root = uiRoot) {
  const found = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      if (entry.name === 'node_modules' || entry.name === 'dist' || entry.name.startsWith('.')) continue;
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (extensions.some((e) => entry.name.endsWith(e)) && !/\.test\.[a-z]+$/.test(entry.name)) found.push(path);
    }
  };
  walk(root);
  return found.sort().map((path) => ({ path: relative(root, path), text: readFileSync(path, 'utf8') }));
}

const union = (sets) => new Set(sets.flatMap((s) => [...s]));

export const themeProperties = () => definedInSheet(readFileSync(themeFile, 'utf8'));
export const scriptSetProperties = () => union(sourceFiles(['.ts', '.tsx']).map((f) => setInScript(f.text)));
