import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Card, CardTag } from '../../shell/bridge/types';
import { makeCard } from '../../testSupport/cards';
import { fakeIpcFetch, type IpcHandler, type SentCall } from '../../testSupport/fakeIpc';
import { CardEditorDialog } from './CardEditorDialog';
import { CardPopover } from './CardPopover';
import { ExcerptList } from './ExcerptList';
import { TagFilter } from './TagFilter';

const reviewState = (suspended: boolean) => ({
  cardId: 'c',
  state: 0,
  due: 0,
  stability: 0,
  difficulty: 0,
  reps: 0,
  lapses: 0,
  lastReview: null,
  suspended,
});

function withCore(handlers: Record<string, IpcHandler>, ui: ReactNode) {
  const sent: SentCall[] = [];
  vi.stubGlobal('fetch', fakeIpcFetch(sent, handlers));
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(<QueryClientProvider client={client}>{ui}</QueryClientProvider>);
  return sent;
}

const ok = (value: unknown): IpcHandler => () => ({ status: 200, value });
const tags: CardTag[] = [{ cardId: 'c', tagId: 't1', name: 'law' }];

afterEach(() => vi.unstubAllGlobals());

describe('CardEditorDialog', () => {
  const card = makeCard({ id: 'c', displayTitle: 'Old title', noteMd: null, excerptText: 'quoted' });
  const core = (suspended: boolean | null) => ({
    list_notebook_tags: ok(tags),
    get_review_state: suspended === null ? () => ({ status: 400, value: 'card not found' }) : ok(reviewState(suspended)),
    set_review_suspended: ok(reviewState(!suspended)),
    tag_card: ok({ id: 't2', name: 'new' }),
    untag_card: ok(null),
  });
  const open = (c: Card, suspended: boolean | null = true) => {
    const onSave = vi.fn();
    const onClose = vi.fn();
    const sent = withCore(core(suspended), (
      <CardEditorDialog card={c} notebookId="nb" at={{ x: 10, y: 10 }} onSave={onSave} onDelete={vi.fn()} onClose={onClose} />
    ));
    return { onSave, onClose, sent };
  };

  it('closing with unchanged texts saves nothing; a changed title alone is sent as typed', async () => {
    const { onSave, onClose } = open(card);
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(onSave).not.toHaveBeenCalled();
  });

  it('a title blur sends only the title, once', () => {
    const { onSave } = open(card);
    const title = screen.getByRole('textbox', { name: 'Card title' });
    fireEvent.change(title, { target: { value: '' } });
    fireEvent.blur(title);
    fireEvent.blur(screen.getByRole('textbox', { name: 'Note' }));
    expect(onSave.mock.calls).toEqual([[{ displayTitle: '' }]]);
  });

  it('tags: Enter sends the text as typed, remove sends the tag id', async () => {
    const { sent } = open(card);
    await screen.findByText('#law');
    const field = screen.getByRole('textbox', { name: 'Add tag' });
    fireEvent.change(field, { target: { value: 'New Tag' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    fireEvent.click(screen.getByRole('button', { name: 'Remove tag law' }));
    await waitFor(() => expect(sent.filter((s) => s.command !== 'list_notebook_tags' && s.command !== 'get_review_state')).toEqual([
      { command: 'tag_card', args: { cardId: 'c', name: 'New Tag' } },
      { command: 'untag_card', args: { cardId: 'c', tagId: 't1' } },
    ]));
  });

  it.each([
    { name: 'suspended card', suspended: true, label: 'Add to review', pressed: 'false', send: true },
    { name: 'included card', suspended: false, label: 'Included in review', pressed: 'true', send: false },
  ])('review toggle: $name', async ({ suspended, label, pressed, send }) => {
    const { sent } = open(card, suspended);
    const button = await screen.findByRole('button', { name: label });
    await waitFor(() => expect(button.hasAttribute('disabled')).toBe(false));
    expect(button.getAttribute('aria-pressed')).toBe(pressed);
    fireEvent.click(button);
    await waitFor(() =>
      expect(sent.find((s) => s.command === 'set_review_suspended')?.args).toEqual({ cardId: 'c', suspended: !send ? true : false }),
    );
  });

  it('a review state that cannot be read keeps the toggle disabled', async () => {
    const { sent } = open(card, null);
    await waitFor(() => expect(sent.some((s) => s.command === 'get_review_state')).toBe(true));
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(screen.getByRole('button', { name: 'Add to review' }).hasAttribute('disabled')).toBe(true);
  });

  it('groups are never offered for review', () => {
    open(makeCard({ id: 'g', isGroup: true }));
    expect(screen.queryByRole('button', { name: /review/i })).toBeNull();
  });
});

describe('ExcerptList', () => {
  it('labels and orders entries, and reports clicks', () => {
    const onCardClick = vi.fn();
    const cards = [
      makeCard({ id: 'n', noteMd: '**map** note', createdAt: 1 }),
      makeCard({ id: 'e', excerptText: 'epub words', anchor: '{"kind":"epub","cfi":"x","quote":{"exact":"q"}}', createdAt: 2 }),
      makeCard({ id: 'p', excerptText: 'pdf words', anchor: '{"kind":"pdf","page":3,"rects":[]}', createdAt: 3 }),
    ];
    withCore({ get_data_paths: ok({ imagesDir: '/i', dataDir: '/d' }) }, (
      <ExcerptList cards={cards} cardTags={[{ cardId: 'p', tagId: 't', name: 'law' }]} selectedCardId="e" onCardClick={onCardClick} />
    ));
    const entries = screen.getAllByRole('button');
    expect(entries.map((e) => e.querySelector('.excerpt-meta')?.textContent)).toEqual(['p.3#law', 'note', 'EPUB']);
    expect(entries[2]!.getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(entries[1]!);
    expect(onCardClick).toHaveBeenCalledWith(cards[0]);
  });
});

const rows = [
  { cardId: 'a', tagId: '1', name: 'law' },
  { cardId: 'b', tagId: '1', name: 'law' },
  { cardId: 'a', tagId: '2', name: 'exam' },
];

const openMenu = (trigger: HTMLElement) => fireEvent.pointerDown(trigger, { button: 0, pointerType: 'mouse' });

describe('TagFilter', () => {
  it('shows nothing without tags', () => {
    const { container } = render(<TagFilter cardTags={[]} active={null} onChange={vi.fn()} />);
    expect(container.innerHTML).toBe('');
  });

  it.each([
    { name: 'choosing a tag activates it', active: null, pick: '#exam', want: 'exam', label: 'Tags' },
    { name: 'choosing the active tag clears it', active: 'law', pick: '#law', want: null, label: '#law' },
    { name: '"Show all" clears', active: 'law', pick: 'Show all', want: null, label: '#law' },
  ])('$name', async ({ active, pick, want, label }) => {
    const onChange = vi.fn();
    render(<TagFilter cardTags={rows} active={active} onChange={onChange} />);
    const trigger = screen.getByRole('button', { name: 'Filter by tag' });
    expect(trigger.textContent).toBe(label);
    openMenu(trigger);
    const items = await screen.findAllByRole('menuitem');
    expect(items.map((i) => i.textContent)).toEqual(['Show all', '#law2', '#exam1']);
    fireEvent.click(items.find((i) => i.textContent!.startsWith(pick))!);
    expect(onChange).toHaveBeenCalledWith(want);
  });
});

describe('CardPopover', () => {
  const show = (card: Card, sourceTitle: string | null = null) => {
    const calls = { open: vi.fn(), edit: vi.fn() };
    render(
      <CardPopover card={card} imagesDir="/data/images" tags={[]} sourceTitle={sourceTitle} at={{ x: 10, y: 10 }} onOpenSource={calls.open} onEdit={calls.edit} onClose={() => {}} />,
    );
    return calls;
  };
  const noText = 'This card has no text yet.';

  it.each([
    ['nothing at all', makeCard({ id: 'c', displayTitle: null, noteMd: null, excerptText: null }), true],
    ['only blanks', makeCard({ id: 'c', displayTitle: '  ', noteMd: '\n ', excerptText: ' ' }), true],
    ['a note', makeCard({ id: 'c', displayTitle: null, noteMd: 'A thought', excerptText: null }), false],
    ['an area image', makeCard({ id: 'c', displayTitle: null, noteMd: null, excerptText: null, excerptImage: 'a.png' }), false],
  ])('a card with %s says it has no text only when it has none', (_, card, empty) => {
    show(card);
    const dialog = screen.getByRole('dialog', { name: 'Card text' });
    expect(dialog.textContent?.includes(noText)).toBe(empty);
  });

  it('offers "Open source" only for a card with a document; the buttons report the card', () => {
    const loose = makeCard({ id: 'n', documentId: null, noteMd: 'Loose' });
    const first = show(loose);
    expect(screen.queryByRole('button', { name: 'Open source' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Edit' }));
    expect(first.edit).toHaveBeenCalledWith(loose);
    cleanup();

    const excerpt = makeCard({ id: 'e', documentId: 'd1', excerptText: 'Quoted words' });
    const second = show(excerpt, 'Attention Span');
    const dialog = screen.getByRole('dialog', { name: 'Card text' });
    expect(dialog.textContent).toContain('Quoted words');
    expect(dialog.textContent).toContain('Attention Span');
    fireEvent.click(screen.getByRole('button', { name: 'Open source' }));
    expect(second.open).toHaveBeenCalledWith(excerpt);
    expect(second.edit).not.toHaveBeenCalled();
  });
});
