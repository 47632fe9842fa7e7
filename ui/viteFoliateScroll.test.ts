import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { fixAnchoredScroll } from './viteFoliateScroll';

const installed = () => readFileSync(join(import.meta.dirname, 'node_modules/foliate-js/paginator.js'), 'utf8');

describe('fixAnchoredScroll', () => {
  it('skips a settled scroll only at the anchored position in the installed renderer', () => {
    const fixed = fixAnchoredScroll(installed());
    expect(fixed).not.toContain('#justAnchored');
    expect(fixed).toContain("if (this.#anchoredAt !== this.start) this.#afterScroll('scroll')");
    expect(fixed).toContain('else this.#anchoredAt = this.start');
    // The rest of the renderer is left as it was.
    expect(fixed.split('\n').length).toBe(installed().replace(/\r\n/g, '\n').split('\n').length - 1);
  });

  it.each([
    ['a renderer without the flag', (s: string) => s.replaceAll('#justAnchored', '#settled')],
    ['a renderer that sets the flag twice', (s: string) => s.replace('        else this.#justAnchored = true\n', '        else this.#justAnchored = true\n        else this.#justAnchored = true\n')],
  ])('refuses %s', (_name, change) => {
    expect(() => fixAnchoredScroll(change(installed()))).toThrow(/paginator\.js changed/);
  });
});
