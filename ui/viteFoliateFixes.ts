import type { Plugin } from 'vite';
import { DOCUMENT_LANGUAGE_EDITS, FIXED_LAYOUT_EDITS } from './viteFoliateLayoutFixes';

type Edits = ReadonlyArray<readonly [string, string]>;

/**
 * In the scrolled flow the book renderer skips the first settled scroll after it anchors a place,
 * taking it for its own. When anchoring left the position as it was (a restyle, a re-render) no
 * scroll of its own follows, and the reader's next scroll is lost: no relocation, the slider stays,
 * and the next re-render jumps back. Here it skips a settled scroll only while the position is
 * still the anchored one.
 */
const SCROLL_EDITS: Edits = [
  ['    #justAnchored = false\n', '    #anchoredAt = null\n'],
  [
    '                if (this.#justAnchored) this.#justAnchored = false\n                else this.#afterScroll(\'scroll\')\n',
    "                if (this.#anchoredAt !== this.start) this.#afterScroll('scroll')\n",
  ],
  ['        else this.#justAnchored = true\n', '        else this.#anchoredAt = this.start\n'],
];

/**
 * The book's loader makes an object address for each section and resource it loads and revokes it
 * when the item is unloaded or the book destroyed. A load still running when the book was destroyed
 * made its address afterwards, kept nowhere, alive with its data until the page went. Once the book
 * is destroyed, such an address is now revoked at once and the load gets none.
 */
const LOADER_EDITS: Edits = [
  ['    #cache = new Map()\n    #children = new Map()\n', '    #cache = new Map()\n    #destroyed = false\n    #children = new Map()\n'],
  [
    '        const url = URL.createObjectURL(new Blob([newData], { type: newType }))\n        this.#cache.set(href, url)\n',
    [
      '        const url = URL.createObjectURL(new Blob([newData], { type: newType }))',
      '        if (this.#destroyed) {',
      '            URL.revokeObjectURL(url)',
      "            return ''",
      '        }',
      '        this.#cache.set(href, url)',
      '',
    ].join('\n'),
  ],
  [
    '    destroy() {\n        for (const url of this.#cache.values()) URL.revokeObjectURL(url)\n',
    '    destroy() {\n        this.#destroyed = true\n        for (const url of this.#cache.values()) URL.revokeObjectURL(url)\n',
  ],
];

/**
 * The renderer keeps laying out a section after it has let it go: a font load or a resize still due
 * lays out a view whose frame was removed (its document is gone, and the layout code fails on it), and
 * a restyle's next frame reads the background of a view the renderer has already dropped. A view now
 * stops watching its section when it is let go and lays out nothing after, and the renderer's own
 * late work finds no view and does nothing.
 */
const CLOSED_VIEW_EDITS: Edits = [
  ['    #layout = {}\n    constructor({ container, onExpand }) {\n', '    #layout = {}\n    #destroyed = false\n    constructor({ container, onExpand }) {\n'],
  ['    expand() {\n        const { documentElement } = this.document\n', '    expand() {\n        if (this.#destroyed || !this.document) return\n        const { documentElement } = this.document\n'],
  [
    '    destroy() {\n        if (this.document) this.#observer.unobserve(this.document.body)\n',
    '    destroy() {\n        this.#destroyed = true\n        this.#observer.disconnect()\n',
  ],
  [
    '        requestAnimationFrame(() => {\n            this.#replaceBackground(this.#view.docBackground, this.columnCount)\n',
    '        requestAnimationFrame(() => {\n            if (this.#view) this.#replaceBackground(this.#view.docBackground, this.columnCount)\n',
  ],
  ['?.ready?.then(() => this.#view.expand())\n', '?.ready?.then(() => this.#view?.expand())\n'],
];

/** `source` with each edit made once; throws when the source is not the one the edits were made for. */
function applyEdits(source: string, edits: Edits, file: string, fix: string): string {
  let code = source.replace(/\r\n/g, '\n');
  for (const [from, to] of edits) {
    const at = code.indexOf(from);
    if (at < 0 || code.indexOf(from, at + 1) >= 0) throw new Error(`foliate-js ${file} changed: cannot apply the ${fix} at ${JSON.stringify(from.trim())}`);
    code = code.replace(from, to);
  }
  return code;
}

/** The renderer's source with the scroll fix. */
export const fixAnchoredScroll = (source: string) => applyEdits(source, SCROLL_EDITS, 'paginator.js', 'scroll fix');

/** The renderer's source doing no layout for a view it has let go. */
export const fixClosedViewLayout = (source: string) => applyEdits(source, CLOSED_VIEW_EDITS, 'paginator.js', 'closed-view fix');

/** The book module's source with the loader's addresses always revoked. */
export const fixLateObjectUrls = (source: string) => applyEdits(source, LOADER_EDITS, 'epub.js', 'address fix');

/** The fixed-layout renderer with section indexes and overlays on its pages. */
export const fixFixedLayout = (source: string) => applyEdits(source, FIXED_LAYOUT_EDITS, 'fixed-layout.js', 'fixed-layout fix');

/** The view without the package's language written into the sections. */
export const fixDocumentLanguage = (source: string) => applyEdits(source, DOCUMENT_LANGUAGE_EDITS, 'view.js', 'language fix');

const FIXES: ReadonlyArray<readonly [string, (source: string) => string]> = [
  ['/node_modules/foliate-js/paginator.js', (source) => fixClosedViewLayout(fixAnchoredScroll(source))],
  ['/node_modules/foliate-js/epub.js', fixLateObjectUrls],
  ['/node_modules/foliate-js/fixed-layout.js', fixFixedLayout],
  ['/node_modules/foliate-js/view.js', fixDocumentLanguage],
];

/** Serves the book renderer's files with the fixes above. */
export function foliateFixes(): Plugin {
  return {
    name: 'kestrovan-foliate-fixes',
    enforce: 'pre',
    transform(code, id) {
      const path = id.split('?')[0]!.replace(/\\/g, '/');
      const fix = FIXES.find(([file]) => path.endsWith(file))?.[1];
      return fix ? { code: fix(code), map: null } : null;
    },
  };
}
