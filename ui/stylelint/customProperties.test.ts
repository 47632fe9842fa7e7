import { describe, expect, it } from 'vitest';
import { definedInSheet, scriptSetProperties, setInScript, sourceFiles, themeProperties, varReads } from './customProperties.js';

const unknownReads = (files: { path: string; text: string }[], known: (file: { text: string }) => Set<string>, onlyWithFallback: boolean) =>
  files.flatMap((file) => {
    const names = known(file);
    return varReads(file.text)
      .filter((read) => (!onlyWithFallback || read.fallback) && !names.has(read.name))
      .map((read) => `${file.path}:${read.line} ${read.name}`);
  });

describe('custom properties', () => {
  const theme = themeProperties();
  const setByScript = scriptSetProperties();
  const sheets = sourceFiles(['.css']);

  it('reads the theme, the sheets and the inline styles', () => {
    expect(theme.has('--primary')).toBe(true);
    expect(definedInSheet('/* --gone: 1 */ .a { --gap: 4px; width: var(--size); }')).toEqual(new Set(['--gap']));
    expect(setInScript("el.style.setProperty('--scale', s); const s = { '--tint': c, color: 'var(--ink)' };")).toEqual(new Set(['--scale', '--tint']));
    expect(varReads('a: var(--one);\nb: var( --two, var(--three));')).toEqual([
      { name: '--one', line: 1, fallback: false },
      { name: '--two', line: 2, fallback: true },
      { name: '--three', line: 2, fallback: false },
    ]);
  });

  // A `var()` in a style string of a component: its element may sit inside any sheet's rule, so a name
  // that some sheet defines counts.
  it('knows every name a script reads', () => {
    const inSheets = new Set(sheets.flatMap((sheet) => [...definedInSheet(sheet.text)]));
    const known = new Set([...theme, ...inSheets, ...setByScript]);
    expect(unknownReads(sourceFiles(['.ts', '.tsx']), () => known, false)).toEqual([]);
  });

  // The style-sheet lint takes a fallback as leave to use an unknown name, but the rule then never
  // follows the theme.
  it('knows every name a sheet reads with a fallback', () => {
    const known = (sheet: { text: string }) => new Set([...theme, ...definedInSheet(sheet.text), ...setByScript]);
    expect(unknownReads(sheets, known, true)).toEqual([]);
  });
});
