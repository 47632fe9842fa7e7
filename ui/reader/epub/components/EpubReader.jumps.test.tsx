import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, render } from '@testing-library/react';
import { useImperativeHandle } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { TooltipProvider } from '../../../kit/components/Tooltip';
import { makeCard } from '../../../testSupport/cards';
import { documentRecord } from '../../../testSupport/documents';
import { fakeIpcFetch } from '../../../testSupport/fakeIpc';
import type { CardJump, PageJump } from '../../readerPaneProps';
import type { EpubViewHandle, EpubViewProps } from './EpubView';

// The book view stands in: the test says when the book shows its opening place and records the moves.
const fakes = vi.hoisted(() => ({ props: null as EpubViewProps | null, moves: [] as string[] }));

vi.mock('./EpubView', () => ({
  EpubView: (props: EpubViewProps) => {
    fakes.props = props;
    useImperativeHandle(
      props.ref,
      () =>
        ({
          goTo: (target: string | number) => {
            fakes.moves.push(`goTo ${target}`);
            return Promise.resolve();
          },
          revealSection: (index: number) => {
            fakes.moves.push(`section ${index}`);
            return Promise.resolve();
          },
          clearSearch: () => {},
          clearSpokenHighlight: () => {},
        }) as unknown as EpubViewHandle,
    );
    return <div data-testid="book" />;
  },
}));
vi.mock('../../../activity/tracker/useReadingActivityTracker', () => ({ useReadingActivityTracker: () => () => {} }));

const { EpubReader } = await import('./EpubReader');

const doc = documentRecord({ kind: 'epub', fileName: 'd1.epub', coverPath: '/c.png' });
const card = makeCard({ id: 'c1', documentId: doc.id, anchor: JSON.stringify({ kind: 'epub', cfi: 'epubcfi(/6/8!/4/2)' }) });

function showReader(initialPage?: number) {
  const jumps: { card: CardJump[]; page: PageJump[] } = { card: [], page: [] };
  const selected: (string | null)[] = [];
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <TooltipProvider>
        <EpubReader
          notebookId="nb"
          document={doc}
          cards={[card]}
          selectedCardId={null}
          initialPage={initialPage}
          onExcerptCreated={() => {}}
          onSelectCard={(id) => selected.push(id)}
          onEditCard={() => {}}
          onDeleteCard={() => {}}
          registerJump={(j) => jumps.card.push(j)}
          registerPageJump={(j) => jumps.page.push(j)}
          onSummariseChapter={() => {}}
        />
      </TooltipProvider>
    </QueryClientProvider>,
  );
  return { jumps, selected, placed: () => act(() => fakes.props!.onPlaced!()) };
}

beforeEach(() => {
  fakes.moves = [];
  vi.stubGlobal('fetch', fakeIpcFetch([], { list_document_chapters: () => ({ status: 200, value: [] }), list_notebook_tags: () => ({ status: 200, value: [] }) }));
  return () => vi.unstubAllGlobals();
});

describe('EpubReader jumps', () => {
  it('registers its jumps only once the book shows its opening place, and they move the book', () => {
    const reader = showReader();
    expect(reader.jumps.card).toHaveLength(0);
    expect(reader.jumps.page).toHaveLength(0);
    reader.placed();
    expect(reader.jumps.card).toHaveLength(1);
    expect(reader.jumps.page).toHaveLength(1);
    act(() => reader.jumps.card[0]!(card));
    act(() => reader.jumps.page[0]!(16));
    expect(fakes.moves).toEqual(['goTo epubcfi(/6/8!/4/2)', 'section 15']);
    expect(reader.selected).toEqual(['c1']);
  });

  it.each([
    [16, ['section 15']],
    [1, ['section 0']],
    [undefined, []],
  ])('with the page %s from the address it opens that section once it can move', (initialPage, moves) => {
    const reader = showReader(initialPage);
    expect(fakes.moves).toEqual([]);
    reader.placed();
    expect(fakes.moves).toEqual(moves);
  });
});
