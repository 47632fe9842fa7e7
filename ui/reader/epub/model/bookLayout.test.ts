import { describe, expect, it } from 'vitest';
import { bookLayout, readBookFlow, shownFlow, writeBookFlow, type BookLayout } from './bookLayout';

describe('book layout', () => {
  it.each([
    { name: 'a reflowable book', book: {}, want: { fixed: false, rtl: false, flow: null } },
    { name: 'a fixed-layout book', book: { rendition: { layout: 'pre-paginated' } }, want: { fixed: true, rtl: false, flow: null } },
    { name: 'right to left by the spine', book: { dir: 'rtl', metadata: { language: 'ja' } }, want: { fixed: false, rtl: true, flow: null } },
    { name: 'right to left by the language', book: { metadata: { language: ['ar-EG', 'en'] } }, want: { fixed: false, rtl: true, flow: null } },
    { name: 'Hebrew as a single language', book: { metadata: { language: 'he' } }, want: { fixed: false, rtl: true, flow: null } },
    { name: 'the spine says left to right for an Arabic book', book: { dir: 'ltr', metadata: { language: 'ar' } }, want: { fixed: false, rtl: false, flow: null } },
    { name: 'a right-to-left language in a Latin script', book: { metadata: { language: 'ku-Latn' } }, want: { fixed: false, rtl: false, flow: null } },
    { name: 'a left-to-right language in the Arabic script', book: { metadata: { language: 'pa-Arab' } }, want: { fixed: false, rtl: true, flow: null } },
    { name: 'scrolled as one document', book: { rendition: { flow: 'scrolled-doc' } }, want: { fixed: false, rtl: false, flow: 'scrolled' } },
    { name: 'scrolled continuously', book: { rendition: { flow: 'scrolled-continuous' } }, want: { fixed: false, rtl: false, flow: 'scrolled' } },
    { name: 'paginated', book: { rendition: { flow: 'paginated' } }, want: { fixed: false, rtl: false, flow: 'paginated' } },
    { name: 'flow left to the reader', book: { rendition: { flow: 'auto' } }, want: { fixed: false, rtl: false, flow: null } },
  ])('$name', ({ book, want }) => {
    expect(bookLayout(book)).toEqual(want);
  });
});

describe('shown flow', () => {
  const layout = (over: Partial<BookLayout>): BookLayout => ({ fixed: false, rtl: false, flow: null, ...over });
  it.each([
    { name: 'the preference while the book is not read yet', layout: null, preferred: 'scrolled', chosen: null, want: 'scrolled' },
    { name: 'the preference for a book that asks for nothing', layout: layout({}), preferred: 'scrolled', chosen: null, want: 'scrolled' },
    { name: 'the book asks to scroll', layout: layout({ flow: 'scrolled' }), preferred: 'paginated', chosen: null, want: 'scrolled' },
    { name: 'the reader chose pages for that book', layout: layout({ flow: 'scrolled' }), preferred: 'scrolled', chosen: 'paginated', want: 'paginated' },
    { name: 'fixed pages are turned', layout: layout({ fixed: true }), preferred: 'scrolled', chosen: 'scrolled', want: 'paginated' },
  ] as const)('$name', ({ layout: l, preferred, chosen, want }) => {
    expect(shownFlow(l, preferred, chosen)).toBe(want);
  });

  it('keeps the choice for one book', () => {
    const items = new Map<string, string>();
    const storage = { getItem: (key: string) => items.get(key) ?? null, setItem: (key: string, value: string) => void items.set(key, value) };
    writeBookFlow(storage, 'd1', 'paginated');
    expect([readBookFlow(storage, 'd1'), readBookFlow(storage, 'd2')]).toEqual(['paginated', null]);
  });
});
