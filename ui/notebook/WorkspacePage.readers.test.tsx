import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { useEffect } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ReaderPaneProps } from '../reader/readerPaneProps';
import { fakeIpcFetch, type IpcHandler, type SentCall } from '../testSupport/fakeIpc';
import { renderApp } from '../testSupport/renderApp';

// A reader standing in for the book engines: it registers its jumps in an effect on its callbacks, as a
// reader may, counts the page's renders that reach it and offers an edit of its first card.
const readerRenders = { count: 0 };
vi.mock('../reader/ReaderPane', () => ({
  ReaderPane: (props: ReaderPaneProps) => {
    readerRenders.count += 1;
    const { registerJump, registerPageJump, onSelectCard } = props;
    useEffect(() => {
      registerJump((card) => onSelectCard(card.id));
      registerPageJump(() => {});
    }, [registerJump, registerPageJump, onSelectCard]);
    const first = props.cards[0];
    return (
      <div className="reader-pane" data-document-id={props.document.id} data-initial-page={props.initialPage ?? 'none'}>
        <button type="button" onClick={() => props.onExcerptCreated({ x: 100, y: 200 }, 'green')}>
          Make excerpt
        </button>
        {first && (
          <button type="button" data-color={first.color} onClick={() => props.onEditCard(first, { color: 'blue' })}>
            Recolour {first.displayTitle}
          </button>
        )}
      </div>
    );
  },
}));

let handlers: Record<string, IpcHandler>;
let sent: SentCall[];

beforeAll(async () => {
  await import('./WorkspacePage');
}, 30_000);

const book = (id: string, kind: string) => ({ id, kind, title: `Book ${id}`, authors: null, pageCount: null, readingPosition: null, lastOpenedAt: null, coverPath: null });
const doc = book('b', 'epub');
const card = (color: string) => ({
  id: 'k1', documentId: 'b', notebookId: 'n1', parentCardId: null, sortOrder: 0, isGroup: false, color, createdAt: 1,
  displayTitle: 'k1', excerptText: null, noteMd: null, anchor: null, collapsed: false, inInbox: false,
});
const ok = (value: unknown): IpcHandler => () => ({ status: 200, value });

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem('kestrovan:workspace-layout:n1', JSON.stringify({ activeDocumentId: 'b', paneView: 'split', studyPaneTab: 'map', split: { reader: 62, map: 38 } }));
  vi.stubGlobal('matchMedia', () => ({ matches: false, addEventListener: () => {} }));
  vi.stubGlobal('ResizeObserver', class { observe() {} unobserve() {} disconnect() {} });
  readerRenders.count = 0;
  sent = [];
  let stored = card('yellow');
  handlers = {
    list_notebooks: ok([{ id: 'n1', title: 'One', autoDocumentId: null }]),
    list_notebook_documents: ok([doc, book('a', 'pdf')]),
    list_documents: ok([doc, book('a', 'pdf')]),
    list_cards: () => ({ status: 200, value: [stored] }),
    list_card_links: ok([]),
    list_notebook_tags: ok([]),
    update_card: (args) => {
      stored = { ...stored, color: String(args.color) };
      return { status: 200, value: stored };
    },
  };
  vi.stubGlobal('fetch', fakeIpcFetch(sent, handlers));
});
afterEach(() => vi.unstubAllGlobals());

describe('the workspace with a reader open', () => {
  it('settles: the reader registers once and the page stops rendering', async () => {
    renderApp('/notebook/n1');
    await waitFor(() => expect(document.querySelector('.reader-pane')?.getAttribute('data-document-id')).toBe('b'));
    await act(() => new Promise((r) => setTimeout(r, 300)));
    const settled = readerRenders.count;
    await act(() => new Promise((r) => setTimeout(r, 300)));
    expect(readerRenders.count - settled).toBe(0);
    expect(settled).toBeLessThan(40);
  });

  it("an edit made in the reader refreshes the notebook's cards", async () => {
    renderApp('/notebook/n1', { staleTime: 30_000 });
    const button = await screen.findByRole('button', { name: 'Recolour k1' });
    expect(button.getAttribute('data-color')).toBe('yellow');
    fireEvent.click(button);
    await waitFor(() => expect(sent.some((s) => s.command === 'update_card')).toBe(true));
    await waitFor(() => expect(screen.getByRole('button', { name: 'Recolour k1' }).getAttribute('data-color')).toBe('blue'));
  });

  it('a page in the address belongs to the document it names, not to one chosen after it', async () => {
    renderApp('/notebook/n1?doc=b&page=16&view=split');
    const pane = () => document.querySelector('.reader-pane');
    await waitFor(() => expect(pane()?.getAttribute('data-document-id')).toBe('b'));
    expect(pane()?.getAttribute('data-initial-page')).toBe('16');
    fireEvent.click(screen.getByRole('button', { name: 'Notebook sources' }));
    fireEvent.click(await screen.findByRole('button', { name: /^Book a/ }));
    await waitFor(() => expect(pane()?.getAttribute('data-document-id')).toBe('a'));
    expect(pane()?.getAttribute('data-initial-page')).toBe('none');
  });

  it.each([
    { view: 'split', tab: 'map', flies: true },
    { view: 'split', tab: 'excerpts', flies: true },
    { view: 'split', tab: 'ask', flies: true },
    { view: 'reader', tab: 'excerpts', flies: false },
  ])('an excerpt made in $view view with the $tab tab flies to the study panel: $flies', async ({ view, tab, flies }) => {
    localStorage.setItem('kestrovan:workspace-layout:n1', JSON.stringify({ activeDocumentId: 'b', paneView: view, studyPaneTab: tab, split: { reader: 62, map: 38 } }));
    // jsdom lays nothing out: a shown element gets the study panel's box, a hidden one (an inactive
    // tab's panel) none, as in the web view; animations never finish.
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const shown = this.closest('[hidden]') === null;
      return { left: 600, top: 80, width: shown ? 400 : 0, height: shown ? 600 : 0 } as DOMRect;
    });
    HTMLElement.prototype.animate = vi.fn(() => ({ onfinish: null, oncancel: null })) as unknown as HTMLElement['animate'];
    renderApp('/notebook/n1');
    fireEvent.click(await screen.findByRole('button', { name: 'Make excerpt' }));
    expect(document.querySelectorAll('.excerpt-flight')).toHaveLength(flies ? 1 : 0);
    document.querySelectorAll('.excerpt-flight').forEach((dot) => dot.remove());
    vi.restoreAllMocks();
  });
});
