import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { fixAnchoredScroll, fixLateObjectUrls } from './viteFoliateFixes';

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
