import { describe, expect, it } from 'vitest';
import { notePageRead, PAGES_PER_CLEANUP, startDrawing } from './engineCaches';

/** A document that counts its cleanups; `answer` settles the one under way. */
function fakeDocument(fails = false) {
  const doc = {
    cleanups: [] as (boolean | undefined)[],
    answer: () => {},
    cleanup(keepLoadedFonts?: boolean) {
      doc.cleanups.push(keepLoadedFonts);
      return new Promise<void>((resolve, reject) => {
        doc.answer = () => (fails ? reject(new Error('a page is drawing')) : resolve());
      });
    },
  };
  return doc;
}

const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('engine caches of a document read page after page', () => {
  const cases: { name: string; steps: (doc: ReturnType<typeof fakeDocument>) => void; want: number }[] = [
    { name: 'fewer pages than a pass', steps: (doc) => readPages(doc, PAGES_PER_CLEANUP - 1), want: 0 },
    { name: 'a pass of page reads', steps: (doc) => readPages(doc, PAGES_PER_CLEANUP), want: 1 },
    {
      name: 'a pass of drawings',
      steps: (doc) => {
        for (let i = 0; i < PAGES_PER_CLEANUP; i++) startDrawing(doc)();
      },
      want: 1,
    },
    {
      name: 'a drawing under way holds the cleanup back',
      steps: (doc) => {
        startDrawing(doc);
        readPages(doc, 2 * PAGES_PER_CLEANUP);
      },
      want: 0,
    },
    {
      name: 'a drawing ended twice counts once',
      steps: (doc) => {
        const held = startDrawing(doc);
        const other = startDrawing(doc);
        held();
        held();
        readPages(doc, 2 * PAGES_PER_CLEANUP);
        expect(doc.cleanups).toHaveLength(0);
        other();
      },
      want: 1,
    },
    {
      name: 'no second cleanup while one is under way',
      steps: (doc) => readPages(doc, 3 * PAGES_PER_CLEANUP),
      want: 1,
    },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const doc = fakeDocument();
      c.steps(doc);
      expect(doc.cleanups).toHaveLength(c.want);
      // The page's font faces stay: a face taken off keeps its engine memory all the same.
      for (const keep of doc.cleanups) expect(keep).toBe(true);
    });
  }

  it('the drawing that held a due cleanup back starts it when it ends', () => {
    const doc = fakeDocument();
    const drawing = startDrawing(doc);
    readPages(doc, PAGES_PER_CLEANUP);
    expect(doc.cleanups).toHaveLength(0);
    drawing();
    expect(doc.cleanups).toHaveLength(1);
  });

  for (const fails of [false, true]) {
    it(`a further pass cleans again once the cleanup ${fails ? 'was refused' : 'ended'}`, async () => {
      const doc = fakeDocument(fails);
      readPages(doc, PAGES_PER_CLEANUP);
      doc.answer();
      await settled();
      readPages(doc, PAGES_PER_CLEANUP - 1);
      expect(doc.cleanups).toHaveLength(1);
      readPages(doc, 1);
      expect(doc.cleanups).toHaveLength(2);
    });
  }

  it('documents count their pages apart', () => {
    const a = fakeDocument();
    const b = fakeDocument();
    readPages(a, PAGES_PER_CLEANUP - 1);
    readPages(b, PAGES_PER_CLEANUP - 1);
    expect(a.cleanups.length + b.cleanups.length).toBe(0);
    readPages(b, 1);
    expect([a.cleanups.length, b.cleanups.length]).toEqual([0, 1]);
  });
});

function readPages(doc: ReturnType<typeof fakeDocument>, pages: number) {
  for (let i = 0; i < pages; i++) notePageRead(doc);
}
