import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { fixAnchoredScroll, fixClosedViewLayout, fixLateObjectUrls } from './viteFoliateFixes';

const installed = (file = 'paginator.js') => readFileSync(join(import.meta.dirname, 'node_modules/foliate-js', file), 'utf8');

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

interface LoaderLike {
  loadItem(item: { href: string; mediaType: string }): Promise<string | null>;
  unloadItem(item: { href: string }): void;
  destroy(): void;
}

/**
 * The book module's loader class out of `source`, run against a counting stand-in for object addresses
 * and a blob read that waits until `release` is called.
 */
function loaderOf(source: string) {
  const start = source.indexOf('\nclass Loader {');
  const body = source.slice(start, source.indexOf('\n}\n', start) + 3);
  const live = new Set<string>();
  let made = 0;
  const fakeUrl = {
    createObjectURL: () => {
      const url = `blob:${++made}`;
      live.add(url);
      return url;
    },
    revokeObjectURL: (url: string) => void live.delete(url),
  };
  const MIME = { JS: /javascript/, XHTML: 'application/xhtml+xml', HTML: 'text/html', CSS: 'text/css', SVG: 'image/svg+xml' };
  const Loader = new Function('URL', 'MIME', `${body}\nreturn Loader`)(fakeUrl, MIME) as new (options: object) => LoaderLike;
  const waiting: Array<() => void> = [];
  const loader = new Loader({
    loadText: async () => '',
    loadBlob: () => new Promise<Blob>((done) => waiting.push(() => done(new Blob(['x'])))),
    resources: { manifest: [] },
  });
  const tick = () => new Promise((done) => setTimeout(done, 0));
  const release = async () => {
    await tick();
    for (const done of waiting.splice(0)) done();
    await tick();
  };
  return { loader, live, release };
}

describe('fixLateObjectUrls', () => {
  const image = { href: 'images/figure.png', mediaType: 'image/png' };

  it('leaves no live object address after a load still running when the book is destroyed', async () => {
    const destroyMidLoad = async ({ loader, release }: ReturnType<typeof loaderOf>) => {
      const load = loader.loadItem(image);
      loader.destroy();
      await release();
      return load;
    };
    const before = loaderOf(installed('epub.js'));
    await destroyMidLoad(before);
    expect(before.live.size, 'the installed loader leaks').toBe(1);
    const fixed = loaderOf(fixLateObjectUrls(installed('epub.js')));
    expect(await destroyMidLoad(fixed)).toBe('');
    expect([...fixed.live]).toEqual([]);
  });

  it('keeps an item loaded while the book is open until it is unloaded', async () => {
    const { loader, live, release } = loaderOf(fixLateObjectUrls(installed('epub.js')));
    const load = loader.loadItem(image);
    await release();
    const url = await load;
    expect([...live]).toEqual([url]);
    loader.unloadItem(image);
    expect([...live]).toEqual([]);
  });

  it('refuses a book module whose loader changed', () => {
    expect(() => fixLateObjectUrls(installed('epub.js').replace('    destroy() {\n        for (const url', '    close() {\n        for (const url'))).toThrow(/epub\.js changed/);
  });
});

interface ViewLike {
  load(src: string, afterLoad: undefined, beforeRender: () => object): Promise<void>;
  expand(): void;
  destroy(): void;
}

/**
 * The renderer's view class out of `source`, over a stand-in page: its frame shows a section until
 * `removeFrame` drops it, as the renderer does when it lets a view go, and the section's font load
 * finishes when `loadFonts` is called.
 */
function viewOf(source: string) {
  const start = source.indexOf('\nclass View {');
  const body = source.slice(start, source.indexOf('\n}\n', start) + 3);
  const rect = { left: 0, right: 2400, top: 0, bottom: 600, width: 2400, height: 600 };
  const element = () => ({ style: {} as Record<string, string>, append: () => {}, setAttribute: () => {}, getBoundingClientRect: () => rect });
  const fontWaits: Array<() => void> = [];
  const section = {
    body: { style: {}, querySelectorAll: () => [] },
    documentElement: { style: {}, getBoundingClientRect: () => rect },
    fonts: { ready: { then: (done: () => void) => void fontWaits.push(done) } },
  };
  let onLoad = () => {};
  const frame = {
    ...element(),
    contentDocument: section as typeof section | null,
    addEventListener: (_type: string, listener: () => void) => void (onLoad = listener),
  };
  const fakeDocument = {
    createElement: (tag: string) => (tag === 'iframe' ? frame : element()),
    createRange: () => ({ selectNodeContents: () => {}, getBoundingClientRect: () => rect }),
  };
  class FakeResizeObserver {
    observe() {}
    unobserve() {}
    disconnect() {}
  }
  const View = new Function(
    'document',
    'ResizeObserver',
    'getDirection',
    'getBackground',
    'setStylesImportant',
    `${body}\nreturn View`,
  )(fakeDocument, FakeResizeObserver, () => ({ vertical: false, rtl: false }), () => '', () => {}) as new (options: object) => ViewLike;
  let expanded = 0;
  const view = new View({ container: {}, onExpand: () => void expanded++ });
  const loaded = view.load('section.xhtml', undefined, () => ({ flow: 'paginated', width: 800, height: 600, margin: 40, gap: 40, columnWidth: 720 }));
  onLoad();
  return {
    view,
    loaded,
    expansions: () => expanded,
    removeFrame: () => void (frame.contentDocument = null),
    loadFonts: () => fontWaits.splice(0).forEach((done) => done()),
  };
}

describe('fixClosedViewLayout', () => {
  const paginator = () => fixClosedViewLayout(fixAnchoredScroll(installed()));

  it('lays out nothing when fonts finish loading after the view was let go', async () => {
    const before = viewOf(installed());
    await before.loaded;
    before.view.destroy();
    before.removeFrame();
    expect(() => before.loadFonts(), 'the installed view lays out a removed frame').toThrow(TypeError);

    const fixed = viewOf(paginator());
    await fixed.loaded;
    const laidOut = fixed.expansions();
    fixed.view.destroy();
    fixed.removeFrame();
    fixed.loadFonts();
    expect(fixed.expansions()).toBe(laidOut);
  });

  it('still lays out a shown section when its fonts load', async () => {
    const { view, loaded, expansions, loadFonts } = viewOf(paginator());
    await loaded;
    const laidOut = expansions();
    loadFonts();
    expect(expansions()).toBe(laidOut + 1);
    view.expand();
    expect(expansions()).toBe(laidOut + 2);
  });

  it('refuses a renderer whose view no longer lets go the same way', () => {
    const changed = installed().replace('if (this.document) this.#observer.unobserve(this.document.body)', 'this.#observer.disconnect()');
    expect(() => fixClosedViewLayout(changed)).toThrow(/paginator\.js changed/);
  });
});
