// @vitest-environment jsdom
import type { PDFDocumentProxy } from 'pdfjs-dist';
import { describe, expect, it, vi } from 'vitest';
import { drawPage } from './drawPage';
import { notePageRead, PAGES_PER_CLEANUP } from './engineCaches';

// What happened, in order: the picture asked for, shown, the text layer asked for.
const steps = vi.hoisted(() => [] as string[]);

vi.mock('./openPdf', () => ({ TEXT_CONTENT_OPTIONS: {} }));
vi.mock('pdfjs-dist', () => ({
  TextLayer: class {
    render = () => {
      steps.push('text');
      return Promise.resolve();
    };
    cancel() {}
  },
}));

/** A document of one page whose picture is painted when `paint` is called. */
function fakeDocument() {
  let paint = () => {};
  const painted = new Promise<void>((resolve) => (paint = resolve));
  const page = {
    getViewport: ({ scale }: { scale: number }) => ({ width: 600 * scale, height: 800 * scale, scale }),
    render: () => {
      steps.push('picture');
      return { promise: painted, cancel: () => {} };
    },
    streamTextContent: () => new ReadableStream(),
  };
  const cleanup = vi.fn(async () => {});
  return { pdf: { getPage: async () => page, cleanup } as unknown as PDFDocumentProxy, paint, cleanup };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('drawPage', () => {
  it('asks for the text layer only once the picture is shown', async () => {
    steps.length = 0;
    const { pdf, paint } = fakeDocument();
    const drawing = drawPage(pdf, 1, 300, 0, document.createElement('div'), () => steps.push('shown'));
    await settle();
    expect(steps).toEqual(['picture']);
    paint();
    await drawing.done;
    expect(steps).toEqual(['picture', 'shown', 'text']);
  });

  it('cancelled before its picture is painted, shows nothing and asks for no text', async () => {
    steps.length = 0;
    const { pdf, paint } = fakeDocument();
    const drawing = drawPage(pdf, 1, 300, 0, document.createElement('div'), () => steps.push('shown'));
    await settle();
    drawing.cancel();
    paint();
    await drawing.done;
    expect(steps).toEqual(['picture']);
  });

  for (const end of ['painted', 'cancelled'] as const) {
    it(`holds a due cleanup of the document's caches back until its picture is ${end}`, async () => {
      const { pdf, paint, cleanup } = fakeDocument();
      const drawing = drawPage(pdf, 1, 300, 0, null, () => {});
      await settle();
      for (let i = 0; i < PAGES_PER_CLEANUP; i++) notePageRead(pdf);
      expect(cleanup).not.toHaveBeenCalled();
      if (end === 'painted') paint();
      else drawing.cancel();
      await settle();
      expect(cleanup).toHaveBeenCalledTimes(1);
    });
  }
});
