import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { NoticeHost, toast } from '../../../kit/components/Notices';
import type { Card, Chapter, Document, SourceIndex } from '../../../shell/bridge/types';
import { makeCard } from '../../../testSupport/cards';
import type { HistoryEntry } from '../model/history';
import { ChapterFilingDialog } from './ChapterFilingDialog';
import { useChapterFiling } from './useChapterFiling';

type Reply = { status: number; value: unknown };
let replies: Record<string, (args: Record<string, unknown>) => Reply | Promise<Reply>>;
let sent: { command: string; args: Record<string, unknown> }[];

const ok = (value: unknown) => () => ({ status: 200, value });
const fail = (text: string) => () => ({ status: 400, value: text });
const pdf = (page: number) => JSON.stringify({ kind: 'pdf', page, rects: [] });
const chapter = (ord: number, heading: string, pageStart: number): Chapter => ({ heading, pageStart, pageEnd: pageStart + 9, ord, chunks: 0 });
const doc = (id: string, title: string) => ({ id, title }) as Document;
const indexed = (documentId: string): SourceIndex => ({ documentId, title: `${documentId}.pdf`, contentIndexedAt: 1, chunks: 5, embedded: 0, models: [] });

let shown: Card[] = [];

/** A core holding `cards` (also what the canvas shows) and the chapters per book; new groups are numbered. */
function core(cards: Card[], chapters: Record<string, Chapter[]>, states: SourceIndex[] = []) {
  let groups = 0;
  shown = cards;
  replies = {
    list_cards: ok(cards),
    list_documents: ok([doc('first', 'First Book'), doc('second', 'Second Book')]),
    list_notebooks: ok([]),
    list_document_chapters: (args) => ({ status: 200, value: chapters[String(args.documentId)] ?? [] }),
    source_index_states: ok(states),
    create_card_group: (args) => ({ status: 200, value: makeCard({ id: `g${++groups}`, isGroup: true, displayTitle: String(args.title) }) }),
    set_card_placements: ok(null),
    set_card_group_active: ok(null),
  };
}

beforeEach(() => {
  vi.stubGlobal('matchMedia', () => ({ matches: false, addEventListener: () => {} }));
  sent = [];
  vi.stubGlobal('fetch', async (path: string, init: RequestInit) => {
    const command = path.replace(/^\/ipc\//, '');
    const args = JSON.parse(String(init.body)) as Record<string, unknown>;
    sent.push({ command, args });
    const reply = replies[command];
    const { status, value } = reply ? await reply(args) : { status: 400, value: `no ${command}` };
    return new Response(JSON.stringify(value), { status, headers: { 'Content-Type': 'application/json' } });
  });
});
afterEach(() => {
  toast.dismiss();
  vi.unstubAllGlobals();
});

function Harness(props: { cards: Card[]; recordApplied: (entry: HistoryEntry) => boolean; onFiled: () => void }) {
  const { cards, ...rest } = props;
  const filing = useChapterFiling({ notebookId: 'nb', scopeCards: cards, density: 'standard', getNodes: () => [], ...rest });
  return (
    <>
      <button disabled={filing.analysing} onClick={() => void filing.start()}>
        {filing.menuLabel}
      </button>
      <ChapterFilingDialog {...filing.dialogProps} />
    </>
  );
}

function open(recorded: boolean = true) {
  const recordApplied = vi.fn<(entry: HistoryEntry) => boolean>(() => recorded);
  const onFiled = vi.fn();
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <Harness cards={shown} recordApplied={recordApplied} onFiled={onFiled} />
      <NoticeHost theme="light" />
    </QueryClientProvider>,
  );
  fireEvent.click(screen.getByRole('button', { name: 'File unfiled cards by chapter' }));
  return { recordApplied, onFiled };
}

const commands = () => sent.map((s) => s.command).filter((c) => !c.startsWith('list_'));
const notice = (text: string) => screen.findByText(text);
const button = (name: string) => screen.getByRole<HTMLButtonElement>('button', { name });

describe('ChapterFilingDialog', () => {
  const twoBooks = () => [
    makeCard({ id: 'a', documentId: 'first', anchor: pdf(6) }),
    makeCard({ id: 'b', documentId: 'first', anchor: pdf(3) }),
    makeCard({ id: 'c', documentId: 'first', anchor: pdf(25) }),
    makeCard({ id: 'early', documentId: 'first', anchor: pdf(1) }),
    makeCard({ id: 'unread', documentId: 'second', anchor: pdf(1) }),
  ];
  const firstChapters = { first: [chapter(0, 'Opening', 2), chapter(1, 'Method', 20)] };

  it('reads every book at once, shows the plan and files it as one history entry', async () => {
    core(twoBooks(), firstChapters, [indexed('first')]);
    let release = () => {};
    const gate = new Promise<void>((done) => (release = done));
    const answer = replies.create_card_group!;
    replies.create_card_group = async (args) => {
      await gate;
      return answer(args);
    };
    const { recordApplied, onFiled } = open();
    expect(button('Reading chapters…').disabled).toBe(true);
    const dialog = await screen.findByRole('dialog', { name: 'File cards by chapter' });
    expect(sent.filter((s) => s.command === 'source_index_states').map((s) => s.args)).toEqual([{ documentIds: ['first', 'second'] }]);
    expect(sent.filter((s) => s.command === 'list_document_chapters').map((s) => s.args.documentId)).toEqual(['first', 'second']);
    expect(within(dialog).getByText('3 unfiled cards: 0 existing groups reused, 2 new groups created, 0 duplicate groups merged.')).toBeTruthy();
    const rows = within(within(dialog).getByRole('list', { name: 'Chapters' })).getAllByRole('listitem');
    expect(rows.map((r) => r.textContent)).toEqual(['Opening2 / new', 'Method1 / new']);
    within(dialog).getByText('2 stay where they are — no chapter could be told for them.');
    within(dialog).getByText('Second Book — not read yet, so its chapters are unknown. Open it once and try again.');
    within(dialog).getByRole('button', { name: 'Cancel' });

    fireEvent.click(within(dialog).getByRole('button', { name: 'File 3 cards' }));
    await within(dialog).findByRole('button', { name: 'Filing…' });
    expect(button('Cancel').disabled).toBe(true);
    // The dialog cannot be dismissed while the filing runs.
    fireEvent.keyDown(dialog, { key: 'Escape' });
    expect(screen.getByRole('dialog')).toBe(dialog);
    release();

    await notice('Filed 3 cards; reused 0 groups; created 2; merged 0 duplicates');
    expect(screen.queryByRole('dialog')).toBeNull();
    const created = sent.filter((s) => s.command === 'create_card_group').map((s) => [s.args.title, (s.args.members as { id: string }[]).map((m) => m.id)]);
    expect(created).toEqual([
      ['First Book — Opening', ['b', 'a']],
      ['First Book — Method', ['c']],
    ]);
    expect(recordApplied).toHaveBeenCalledTimes(1);
    expect(recordApplied.mock.calls[0]![0].label).toBe('File 3 cards by chapter');
    expect(onFiled).toHaveBeenCalledTimes(1);
  });

  it('keeps what was filed before a failure under one entry and says what failed', async () => {
    core(twoBooks(), firstChapters, [indexed('first')]);
    const created = replies.create_card_group!;
    replies.create_card_group = (args) => (String(args.title).endsWith('Method') ? fail('database error: disk is full')() : created(args));
    const { recordApplied, onFiled } = open();
    fireEvent.click(await screen.findByRole('button', { name: 'File 3 cards' }));
    await notice('Could not file cards by chapter: database error: disk is full');
    expect(recordApplied).toHaveBeenCalledTimes(1);
    expect(recordApplied.mock.calls[0]![0].label).toBe('File 2 cards by chapter');
    expect(onFiled).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.queryByText(/^Filed /)).toBeNull();
  });

  it('records nothing when the first command fails, and the dialog stays to try again', async () => {
    core(twoBooks(), firstChapters, [indexed('first')]);
    replies.create_card_group = fail('database error: locked');
    const { recordApplied } = open();
    fireEvent.click(await screen.findByRole('button', { name: 'File 3 cards' }));
    await notice('Could not file cards by chapter: database error: locked');
    expect(recordApplied).not.toHaveBeenCalled();
    expect(button('File 3 cards').disabled).toBe(false);
  });

  it('says so when the history refuses the entry, and the filing stays done', async () => {
    core(twoBooks(), firstChapters, [indexed('first')]);
    open(false);
    fireEvent.click(await screen.findByRole('button', { name: 'File 3 cards' }));
    await notice('Could not add chapter filing to canvas history');
    await notice('Filed 3 cards; reused 0 groups; created 2; merged 0 duplicates');
  });

  it('merges duplicates when nothing is loose', async () => {
    const cards = [
      makeCard({ id: 'g1', isGroup: true, displayTitle: 'Opening', createdAt: 1 }),
      makeCard({ id: 'g2', isGroup: true, displayTitle: 'Opening', createdAt: 2 }),
      makeCard({ id: 'x', documentId: 'first', anchor: pdf(3), parentCardId: 'g1' }),
      makeCard({ id: 'y', documentId: 'first', anchor: pdf(4), parentCardId: 'g2' }),
    ];
    core(cards, firstChapters, [indexed('first')]);
    const { recordApplied } = open();
    const dialog = await screen.findByRole('dialog');
    within(dialog).getByText('1 duplicate chapter groups will be merged into their fullest existing group.');
    expect(within(dialog).queryByRole('list')).toBeNull();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Merge 1 duplicates' }));
    await notice('Filed 0 cards; reused 0 groups; created 0; merged 1 duplicates');
    expect(commands()).toEqual(['source_index_states', 'set_card_group_active']);
    expect(sent.at(-1)!.args).toMatchObject({ id: 'g2', active: false });
    expect(recordApplied.mock.calls[0]![0].label).toBe('Merge 1 duplicate chapter groups');
  });

  it('offers only Close when no card can be told a chapter', async () => {
    core([makeCard({ id: 'u', documentId: 'second', anchor: pdf(2) })], {}, [indexed('second')]);
    open();
    const dialog = await screen.findByRole('dialog');
    within(dialog).getByText('Nothing here can be filed by chapter.');
    within(dialog).getByText('1 stay where they are — no chapter could be told for them.');
    within(dialog).getByText('Second Book — no chapters: the PDF carries no outline, or the book declares no headings.');
    expect(within(dialog).getAllByRole('button').map((b) => b.textContent)).toEqual(['Close', 'Close']);
    fireEvent.click(within(dialog).getAllByRole('button', { name: 'Close' })[1]!);
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });

  it.each([
    {
      name: 'no card from a book',
      cards: [makeCard({ id: 'n', noteMd: 'note' })],
      broken: false,
      want: 'No excerpts from a book are available to file by chapter',
    },
    {
      name: 'nothing loose and no duplicates',
      cards: [makeCard({ id: 'g', isGroup: true, displayTitle: 'Opening' }), makeCard({ id: 'x', documentId: 'first', anchor: pdf(3), parentCardId: 'g' })],
      broken: false,
      want: 'No unfiled excerpts or duplicate chapter groups here',
    },
    {
      name: 'the chapters cannot be read',
      cards: [makeCard({ id: 'x', documentId: 'first', anchor: pdf(3) })],
      broken: true,
      want: 'Could not read chapters: database error: no such table',
    },
  ])('ends with a notice instead of the dialog: $name', async ({ cards, broken, want }) => {
    core(cards, firstChapters, [indexed('first')]);
    if (broken) replies.list_document_chapters = fail('database error: no such table');
    open();
    await notice(want);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(button('File unfiled cards by chapter').disabled).toBe(false);
  });
});
