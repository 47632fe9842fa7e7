import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { useImperativeHandle } from 'react';
import type { FoliateBook } from 'foliate-js/view.js';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TooltipProvider } from '../../../kit/components/Tooltip';
import { documentRecord } from '../../../testSupport/documents';
import { fakeIpcFetch, type SentCall } from '../../../testSupport/fakeIpc';
import { sidebarTabKey } from '../../model/sidebarTab';
import type { ReadAloud } from '../../readAloud/useReadAloud';
import type { ActiveSentence, ReadAloudOptions, ReadAloudSource } from '../../readAloud/model/types';
import type { EpubSentence, EpubViewHandle, EpubViewProps } from './EpubView';

// The book view and the speech stand in: the test drives the view's reports and the controller's state.
const fakes = vi.hoisted(() => ({
  props: null as EpubViewProps | null,
  section: 0,
  shown: null as number | null,
  revealed: [] as number[],
  // Sections whose own document has no text.
  empty: new Set<number>(),
  readAloud: null as ReadAloud | null,
  highlighted: [] as { text: string; offset: number | null | undefined }[],
  // Where the view finds the spoken sentence in the book.
  anchor: null as EpubSentence | null,
}));

vi.mock('./EpubView', () => ({
  EpubView: (props: EpubViewProps) => {
    fakes.props = props;
    useImperativeHandle(props.ref, (): EpubViewHandle => ({
      goTo: () => Promise.resolve(),
      goToFraction: () => Promise.resolve(),
      prev: () => Promise.resolve(),
      next: () => Promise.resolve(),
      search: () => Promise.resolve([]),
      clearSearch: () => {},
      extractPages: () => Promise.resolve([]),
      sectionCount: () => 12,
      // As shown, the book's style sheet hides the section's "Navigation" heading.
      sectionText: (index) => {
        if (index !== fakes.section && fakes.empty.has(index)) return Promise.resolve('');
        const shown = `Section ${index}. It goes on over the page. Here.`;
        return Promise.resolve(index === fakes.section ? shown : `Navigation\n${shown}`);
      },
      revealSection: (index) => {
        fakes.revealed.push(index);
        fakes.section = index;
        return Promise.resolve();
      },
      currentSection: () => fakes.section,
      shownOffset: () => fakes.shown,
      language: () => 'en',
      highlightSpokenSentence: (text, offset) => fakes.highlighted.push({ text, offset }),
      clearSpokenHighlight: () => {},
      sentenceAnchor: () => fakes.anchor,
    }));
    return <div data-testid="book" />;
  },
}));
vi.mock('../../readAloud/useReadAloud', () => ({ useReadAloud: () => fakes.readAloud }));
vi.mock('../../../activity/tracker/useReadingActivityTracker', () => ({ useReadingActivityTracker: () => () => {} }));

const { EpubReader } = await import('./EpubReader');

const start = vi.fn<(source: ReadAloudSource, options?: ReadAloudOptions) => void>();

function setReadAloud(over: Partial<ReadAloud> = {}) {
  fakes.readAloud = {
    supported: true,
    status: 'idle',
    active: null,
    voices: [],
    start,
    toggle: () => {},
    next: () => {},
    prev: () => {},
    stop: () => {},
    ...over,
  };
}

const doc = documentRecord({ kind: 'epub', fileName: 'd1.epub', coverPath: '/c.png', authors: 'A', pageCount: 12 });
const book = { toc: [{ label: 'Deep', href: 'deep.xhtml' }], metadata: {}, sections: [], getCover: () => Promise.resolve(null) } as unknown as FoliateBook;

function showReader(document = doc, ready = true, onExcerptCreated: (at: { x: number; y: number }, color: string) => void = () => {}) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const ui = () => (
    <QueryClientProvider client={client}>
      <TooltipProvider>
        <EpubReader
          notebookId="nb"
          document={document}
          cards={[]}
          selectedCardId={null}
          onExcerptCreated={onExcerptCreated}
          onSelectCard={() => {}}
          onEditCard={() => {}}
          onDeleteCard={() => {}}
          registerJump={() => {}}
          registerPageJump={() => {}}
          onSummariseChapter={() => {}}
        />
      </TooltipProvider>
    </QueryClientProvider>
  );
  const view = render(ui());
  if (ready) act(() => fakes.props!.onReady!(book));
  return { rerender: () => view.rerender(ui()) };
}

const relocate = (section: number, fraction: number) =>
  act(() => {
    fakes.section = section - 1;
    fakes.props!.onRelocate!({ cfi: `epubcfi(/6/${section})`, fraction, tocItem: null });
  });

let sent: SentCall[];
beforeEach(() => {
  sent = [];
  localStorage.clear();
  fakes.highlighted = [];
  fakes.section = 0;
  fakes.shown = null;
  fakes.revealed = [];
  fakes.empty = new Set();
  fakes.anchor = null;
  start.mockClear();
  setReadAloud();
  vi.stubGlobal(
    'fetch',
    fakeIpcFetch(sent, {
      list_document_chapters: () => ({ status: 200, value: [{ heading: 'Deep', pageStart: 7, pageEnd: 9, ord: 0, chunks: 1 }] }),
      list_notebook_tags: () => ({ status: 200, value: [] }),
      is_document_indexed: () => ({ status: 200, value: true }),
    }),
  );
});
afterEach(() => vi.unstubAllGlobals());

describe('EpubReader read aloud', () => {
  it.each([
    ['the popover button', () => fireEvent.click(screen.getByRole('button', { name: 'Read selection aloud' }))],
    ['the L key', () => fireEvent.keyDown(document, { key: 'l' })],
    ['"l" pressed in the book', () => window.dispatchEvent(new CustomEvent('kestrovan:selection-shortcut', { detail: { key: 'l', shift: false } }))],
  ])('reads the selection in excerpt form through %s, and drops it', async (_, listen) => {
    showReader();
    act(() => fakes.props!.onSelection!({ anchor: { kind: 'epub', cfi: 'c1', quote: { exact: 'x' } }, text: '  A held\n  thought. ', popoverAt: { x: 40, y: 40 } }));
    act(listen);
    expect(start).toHaveBeenCalledTimes(1);
    const [source, options] = start.mock.calls[0]!;
    expect(options).toEqual({ unit: 1 });
    expect(source.unitCount).toBe(1);
    expect(await source.getUnitText(1)).toBe('A held thought.');
    expect(screen.queryByRole('button', { name: 'Read selection aloud' })).toBeNull();
  });

  it('reads a chapter from the sidebar over its sections', async () => {
    localStorage.setItem(sidebarTabKey(doc.id), 'contents');
    showReader();
    fireEvent.click(await screen.findByRole('button', { name: 'Read “Deep” aloud' }));
    const [source, options] = start.mock.calls[0]!;
    expect(options).toEqual({ unit: 7, endUnit: 9 });
    expect(source.unitCount).toBe(12);
    expect(await source.getUnitText(7)).toBe('Section 6. It goes on over the page. Here.');
  });

  it.each([
    { name: 'shows a section before taking its text, so it is read as shown', on: 0, empty: false, want: 'Section 4. It goes on over the page. Here.', revealed: [4] },
    { name: 'reads the section on screen where it is', on: 4, empty: false, want: 'Section 4. It goes on over the page. Here.', revealed: [] },
    { name: 'passes over a section without text, unshown', on: 0, empty: true, want: '', revealed: [] },
  ])('$name', async ({ on, empty, want, revealed }) => {
    showReader();
    fakes.section = on;
    if (empty) fakes.empty.add(4);
    fireEvent.click(screen.getByRole('button', { name: 'Read aloud' }));
    await act(() => Promise.resolve());
    const [source] = start.mock.calls[0]!;
    expect(await source.getUnitText(5)).toBe(want);
    expect(fakes.revealed).toEqual(revealed);
  });

  it('reads on from the first sentence of the shown page without pulling the view back', async () => {
    showReader();
    relocate(3, 0.2);
    // The page begins inside "It goes on over the page." (from offset 11).
    fakes.shown = 14;
    fireEvent.click(screen.getByRole('button', { name: 'Read aloud' }));
    await act(() => Promise.resolve());
    const [source, options] = start.mock.calls[0]!;
    expect(options).toEqual({ unit: 3, charOffset: 37 });
    source.reveal?.(3);
    source.reveal?.(4);
    expect(fakes.revealed).toEqual([3]);
  });

  it('highlights the spoken sentence when it changes or its section shows, never again on paging within it', () => {
    const sentence = (index: number, text: string, start: number): ActiveSentence => ({ unit: 3, index, text, start, end: start + text.length });
    const reader = showReader();
    relocate(2, 0.1);
    setReadAloud({ status: 'playing', active: sentence(0, 'One.', 0) });
    reader.rerender();
    relocate(3, 0.2);
    expect(fakes.highlighted).toEqual([{ text: 'One.', offset: 0 }]);
    relocate(3, 0.25);
    setReadAloud({ status: 'paused', active: sentence(0, 'One.', 0) });
    reader.rerender();
    relocate(3, 0.3);
    expect(fakes.highlighted).toHaveLength(1);
    setReadAloud({ status: 'playing', active: sentence(1, 'Two.', 5) });
    reader.rerender();
    expect(fakes.highlighted).toEqual([
      { text: 'One.', offset: 0 },
      { text: 'Two.', offset: 5 },
    ]);
  });
});

describe('EpubReader Library details', () => {
  it('saves title, authors, section count and the cover image as it is once the package is read, though the book then fails to show', async () => {
    const jpeg = new Uint8Array([0xff, 0xd8, 0xff, 0xe0, 0, 16, 74, 70, 73, 70, 0xff, 0xd9]);
    const read = {
      ...book,
      metadata: { title: 'Picture Book', author: { en: 'Ann Example' } },
      getCover: () => Promise.resolve(new Blob([jpeg], { type: 'image/jpeg' })),
    } as unknown as FoliateBook;
    vi.stubGlobal(
      'fetch',
      fakeIpcFetch(sent, {
        update_document_meta: () => ({ status: 200, value: null }),
        save_document_cover: () => ({ status: 200, value: null }),
        list_documents: () => ({ status: 200, value: [] }),
        list_document_chapters: () => ({ status: 200, value: [] }),
        list_notebook_tags: () => ({ status: 200, value: [] }),
      }),
    );
    showReader(documentRecord({ id: 'fresh', kind: 'epub', fileName: 'picture.epub', title: 'picture', coverPath: null, authors: null, pageCount: null }), false);
    act(() => fakes.props!.onBookRead!(read, 5));
    act(() => fakes.props!.onError!(new TypeError('e.renderer.setStyles is not a function')));
    await vi.waitFor(() => expect(sent.some((c) => c.command === 'save_document_cover')).toBe(true));
    expect(sent.find((c) => c.command === 'update_document_meta')?.args).toEqual({ id: 'fresh', title: 'Picture Book', authors: 'Ann Example', pageCount: 5 });
    expect(sent.find((c) => c.command === 'save_document_cover')?.args).toEqual({ id: 'fresh', png: [...jpeg] });
    expect(screen.getByRole('alert').textContent).toContain('This book could not be opened');
  });
});

describe('EpubReader card of the spoken sentence', () => {
  it('starts its flight before the core answers, so a card the core refuses has one too', async () => {
    let answer: (a: { status: number; value: unknown }) => void = () => {};
    vi.stubGlobal(
      'fetch',
      fakeIpcFetch(sent, {
        list_document_chapters: () => ({ status: 200, value: [] }),
        list_notebook_tags: () => ({ status: 200, value: [] }),
        is_document_indexed: () => ({ status: 200, value: true }),
        create_excerpt: () => new Promise((resolve) => (answer = resolve)),
      }),
    );
    fakes.anchor = { cfi: 'epubcfi(/6/4!/4/2)', text: 'One.' };
    setReadAloud({ status: 'playing', active: { unit: 2, index: 0, text: 'One.', start: 0, end: 4 } });
    const flights = vi.fn();
    showReader(doc, true, flights);
    fireEvent.keyDown(window, { key: '3', code: 'Digit3' });
    await vi.waitFor(() => expect(sent.some((c) => c.command === 'create_excerpt')).toBe(true));
    expect(flights).toHaveBeenCalledTimes(1);
    expect(flights.mock.calls[0]![1]).toBe('blue');
    await act(async () => answer({ status: 500, value: 'the disk is full' }));
    expect(flights).toHaveBeenCalledTimes(1);
  });
});
