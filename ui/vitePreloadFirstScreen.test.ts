import type { IndexHtmlTransformContext } from 'vite';
import { describe, expect, it } from 'vitest';
import { type ChunkLike, firstScreenStyles, preloadFirstScreen } from './vitePreloadFirstScreen';

const chunk = (fileName: string, imports: string[] = [], css: string[] = [], extra: Partial<ChunkLike> = {}): ChunkLike => ({
  type: 'chunk',
  fileName,
  isEntry: false,
  facadeModuleId: null,
  imports,
  viteMetadata: { importedCss: new Set(css) },
  ...extra,
});

// The shape of the real build: a small entry loads the application's chunk (which holds the theme's
// style sheet) and the screen's lazily; both import a shared chunk, the screen others, one of which
// imports another that the screen does not name; another screen is lazy.
const bundle = [
  chunk('assets/index.js', [], [], { isEntry: true, facadeModuleId: '/ui/shell/main.tsx' }),
  chunk('assets/app.js', ['assets/vendor.js'], ['assets/app.css'], { facadeModuleId: '/ui/shell/app.tsx' }),
  chunk('assets/vendor.js', ['assets/index.js']),
  chunk('assets/LibraryPage.js', ['assets/vendor.js', 'assets/Tabs.js', 'assets/useImport.js'], ['assets/LibraryPage.css'], {
    facadeModuleId: '/ui/library/LibraryPage.tsx',
  }),
  chunk('assets/Tabs.js', ['assets/vendor.js']),
  chunk('assets/useImport.js', ['assets/vendor.js', 'assets/exclusive.js', 'assets/Tabs.js']),
  chunk('assets/exclusive.js', ['assets/index.js'], ['assets/Dialogs.css']),
  chunk('assets/WorkspacePage.js', ['assets/app.js', 'assets/exclusive.js'], ['assets/WorkspacePage.css'], {
    facadeModuleId: '/ui/notebook/WorkspacePage.tsx',
  }),
];

describe('firstScreenStyles', () => {
  it('names the style sheets of the chunks and of every chunk below them once, in their order, each after those it builds on', () => {
    expect(firstScreenStyles(bundle, ['shell/app.tsx', 'library/LibraryPage.tsx'])).toEqual([
      'assets/app.css',
      'assets/Dialogs.css',
      'assets/LibraryPage.css',
    ]);
  });

  it('refuses a screen the build does not have', () => {
    expect(() => firstScreenStyles(bundle, ['shell/app.tsx', 'library/Missing.tsx'])).toThrow('no chunk for library/Missing.tsx');
  });
});

describe('preloadFirstScreen', () => {
  it("puts the style sheets in the page's head", () => {
    const plugin = preloadFirstScreen(['shell/app.tsx', 'library/LibraryPage.tsx']);
    const hook = plugin.transformIndexHtml as { handler: (html: string, ctx: IndexHtmlTransformContext) => unknown };
    const ctx = { bundle: Object.fromEntries(bundle.map((c) => [c.fileName, c])) } as unknown as IndexHtmlTransformContext;
    const tags = hook.handler('', ctx) as { attrs: { rel: string; href: string }; injectTo: string }[];
    expect(tags.map((t) => [t.attrs.rel, t.attrs.href, t.injectTo])).toEqual([
      ['stylesheet', './assets/app.css', 'head'],
      ['stylesheet', './assets/Dialogs.css', 'head'],
      ['stylesheet', './assets/LibraryPage.css', 'head'],
    ]);
  });
});
