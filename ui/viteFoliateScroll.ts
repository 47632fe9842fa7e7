import type { Plugin } from 'vite';

/**
 * In the scrolled flow the book renderer skips the first settled scroll after it anchors a place,
 * taking it for its own. When anchoring left the position as it was (a restyle, a re-render) no
 * scroll of its own follows, and the reader's next scroll is lost: no relocation, the slider stays,
 * and the next re-render jumps back. Here it skips a settled scroll only while the position is
 * still the anchored one.
 */
const EDITS: ReadonlyArray<readonly [string, string]> = [
  ['    #justAnchored = false\n', '    #anchoredAt = null\n'],
  [
    '                if (this.#justAnchored) this.#justAnchored = false\n                else this.#afterScroll(\'scroll\')\n',
    "                if (this.#anchoredAt !== this.start) this.#afterScroll('scroll')\n",
  ],
  ['        else this.#justAnchored = true\n', '        else this.#anchoredAt = this.start\n'],
];

/** The renderer's source with the scroll fix; throws when the source is not the one the fix was made for. */
export function fixAnchoredScroll(source: string): string {
  let code = source.replace(/\r\n/g, '\n');
  for (const [from, to] of EDITS) {
    const at = code.indexOf(from);
    if (at < 0 || code.indexOf(from, at + 1) >= 0) throw new Error(`foliate-js paginator.js changed: cannot apply the scroll fix at ${JSON.stringify(from.trim())}`);
    code = code.replace(from, to);
  }
  return code;
}

export function foliateScroll(): Plugin {
  return {
    name: 'kestrovan-foliate-scroll',
    enforce: 'pre',
    transform(code, id) {
      if (!id.split('?')[0]!.replace(/\\/g, '/').endsWith('/node_modules/foliate-js/paginator.js')) return null;
      return { code: fixAnchoredScroll(code), map: null };
    },
  };
}
