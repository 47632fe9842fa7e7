// @vitest-environment jsdom
import type { PDFDocumentProxy } from 'pdfjs-dist';
import { describe, expect, it, vi } from 'vitest';
import { drawPage } from './drawPage';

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
  return { pdf: { getPage: async () => page } as unknown as PDFDocumentProxy, paint };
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
});
