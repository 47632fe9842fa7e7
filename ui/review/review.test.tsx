import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installEventListener } from '../shell/bridge/events';
import type { DueCard } from '../shell/bridge/types';
import { fakeIpcFetch, type IpcHandler, type SentCall } from '../testSupport/fakeIpc';
import { REVIEW_SESSION_KEY } from './model/sessionStore';
import { dueCard } from './model/testEntries';
import { renderApp } from '../testSupport/renderApp';

let handlers: Record<string, IpcHandler>;
let sent: SentCall[];
const ok = (value: unknown) => () => ({ status: 200, value });
const stats = { dueNow: 2, reviewedToday: 0, streakDays: 3, forecast: [2, 1, 0, 0, 4, 0, 0] };

beforeAll(async () => {
  installEventListener(window);
  await import('./ReviewPage');
});

beforeEach(() => {
  vi.stubGlobal('matchMedia', () => ({ matches: false, addEventListener: () => {} }));
  sent = [];
  sessionStorage.clear();
  localStorage.clear();
  handlers = {
    review_stats: ok(stats),
    list_tag_decks: ok([{ tagId: 't1', name: 'cells', dueCount: 2 }]),
    list_notebooks: ok([]),
    list_documents: ok([]),
    get_data_paths: ok({ imagesDir: '/data/images' }),
    apply_review: ({ cardId }) => ({ status: 200, value: `log-${String(cardId)}` }),
    revert_review: ok(null),
  };
  vi.stubGlobal('fetch', fakeIpcFetch(sent, handlers));
});

afterEach(() => vi.unstubAllGlobals());

function renderReview() {
  return renderApp('/review').router;
}

const press = (key: string, code: string, mods: KeyboardEventInit = {}) =>
  act(() => void fireEvent.keyDown(document.body, { key, code, ...mods }));
const calls = (command: string) => sent.filter((s) => s.command === command);
/** Lets a call that a key press started reach the fake core. */
const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 30)));

/** Clicks "Start all" once the statistics enabled it. */
async function startAll() {
  const button = await screen.findByRole<HTMLButtonElement>('button', { name: 'Start all' });
  await waitFor(() => expect(button.disabled).toBe(false));
  fireEvent.click(button);
}

function serve(cards: DueCard[]) {
  handlers.list_due_cards = ok(cards);
}

/** Holds every answer of `command` until `open` is called. */
function hold(command: string, answer: IpcHandler) {
  let open = () => {};
  const opened = new Promise<void>((resolve) => (open = resolve));
  handlers[command] = async (args) => {
    await opened;
    return answer(args);
  };
  return () => act(() => open());
}

const logOf = ({ cardId }: Record<string, unknown>) => ({ status: 200, value: `log-${String(cardId)}` });
/** Keys pressed where the focus is, as the browser sends them. */
const pressHere = (key: string, code: string) => act(() => void fireEvent.keyDown(document.activeElement ?? document.body, { key, code }));
/** A click that moves the focus to the button first, as a pointer does. */
const clickFocused = (button: HTMLElement) =>
  act(() => {
    button.focus();
    fireEvent.click(button);
  });
const cards3 = () => [dueCard('a', { displayTitle: 'Card A' }), dueCard('b', { displayTitle: 'Card B' }), dueCard('c', { displayTitle: 'Card C' })];

async function rateShown(title: string, digit = '3') {
  await screen.findByText(title);
  press(' ', 'Space');
  press(digit, `Digit${digit}`);
}

describe('ReviewPage', () => {
  it('shows a failed due list with Retry and a way back, not endless loading', async () => {
    handlers.list_due_cards = () => ({ status: 400, value: 'database is locked' });
    renderReview();
    await startAll();
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain('database is locked');
    serve([dueCard('a')]);
    fireEvent.click(within(alert).getByRole('button', { name: 'Retry' }));
    await screen.findByRole('button', { name: 'Press Space or click to reveal' });
    fireEvent.click(screen.getByRole('button', { name: 'All notebooks' }));
    handlers.list_due_cards = () => ({ status: 400, value: 'gone' });
    await startAll();
    fireEvent.click(within(await screen.findByRole('alert')).getByRole('button', { name: 'Back to review' }));
    await screen.findByText('Choose the material for this session before the first card appears.');
  });

  it('reveals with Space, rates with a digit and undoes with Ctrl+Z', async () => {
    serve([dueCard('a', { displayTitle: 'Card A' }), dueCard('b', { displayTitle: 'Card B' })]);
    renderReview();
    await startAll();
    await screen.findByText('Card A');
    press('3', 'Digit3');
    expect(calls('apply_review')).toHaveLength(0);
    press(' ', 'Space');
    press('3', 'Digit3');
    await screen.findByText('Card B');
    const [rating] = calls('apply_review');
    expect(rating?.args.cardId).toBe('a');
    expect(rating?.args.outcome).toMatchObject({ rating: 3, state: 2 });
    expect(JSON.parse(sessionStorage.getItem(REVIEW_SESSION_KEY) ?? 'null')).toEqual({ notebookId: null, tagId: null, queueCardIds: ['b'], reviewedCount: 1 });

    press('z', 'KeyZ', { ctrlKey: true });
    await screen.findByText('Card A');
    expect(calls('revert_review')[0]?.args).toEqual({ cardId: 'a', previous: expect.objectContaining({ state: 2, reps: 2 }), logId: 'log-a' });
    expect(screen.getByRole('group', { name: 'Rate this card' })).toBeTruthy();
    press('z', 'KeyZ', { ctrlKey: true });
    expect(calls('revert_review')).toHaveLength(1);
  });

  it('does not take keys typed in the edit dialog as shortcuts, and shows the saved prompt', async () => {
    serve([dueCard('a', { displayTitle: 'Old' })]);
    handlers.update_card = ({ displayTitle }) => ({ status: 200, value: { ...dueCard('a').card, displayTitle } });
    renderReview();
    await startAll();
    await screen.findByText('Old');
    press('e', 'KeyE');
    const title = await screen.findByRole('textbox', { name: 'Card title' });
    fireEvent.keyDown(title, { key: ' ', code: 'Space' });
    fireEvent.keyDown(screen.getByRole('dialog'), { key: ' ', code: 'Space' });
    fireEvent.change(title, { target: { value: 'New title' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await screen.findByText('New title');
    expect(screen.queryByRole('group', { name: 'Rate this card' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Press Space or click to reveal' })).toBeTruthy();
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });

  it('keeps a card whose rating failed revealed, with the error, and Later moves it behind the others', async () => {
    serve([dueCard('a', { displayTitle: 'Card A' }), dueCard('b', { displayTitle: 'Card B' }), dueCard('c', { displayTitle: 'Card C' })]);
    handlers.apply_review = () => ({ status: 400, value: 'disk full' });
    renderReview();
    await startAll();
    await screen.findByText('Card A');
    press(' ', 'Space');
    fireEvent.click(screen.getByRole('button', { name: /^Good/ }));
    await screen.findByText('Could not save review: disk full');
    expect(screen.getByText('Card A')).toBeTruthy();
    expect(screen.getByRole('group', { name: 'Rate this card' })).toBeTruthy();
    expect(screen.getByText('Session 0')).toBeTruthy();

    press('s', 'KeyS');
    await screen.findByText('Card B');
    expect(screen.queryByRole('group', { name: 'Rate this card' })).toBeNull();
    expect(JSON.parse(sessionStorage.getItem(REVIEW_SESSION_KEY) ?? 'null')?.queueCardIds).toEqual(['b', 'c', 'a']);
  });

  it('resumes a saved session, and Jump to source opens the card in its notebook', async () => {
    sessionStorage.setItem(REVIEW_SESSION_KEY, JSON.stringify({ notebookId: 'nb-1', queueCardIds: ['b', 'gone', 'a'], reviewedCount: 4 }));
    serve([dueCard('a', { displayTitle: 'Card A' }), dueCard('b', { displayTitle: 'Card B' })]);
    const router = renderReview();
    await screen.findByText('Card B');
    expect(screen.getByText('Left 2')).toBeTruthy();
    expect(screen.getByText('Session 4')).toBeTruthy();
    expect(calls('list_due_cards')[0]?.args).toEqual({ notebookId: 'nb-1', tagId: null });
    fireEvent.click(screen.getByRole('button', { name: 'Press Space or click to reveal' }));
    fireEvent.click(screen.getByRole('button', { name: 'Jump to source' }));
    await waitFor(() => expect(router.state.location.pathname).toBe('/notebook/nb-1'));
    expect(router.state.location.search).toMatchObject({ card: 'b', from: 'review' });
    expect(JSON.parse(sessionStorage.getItem(REVIEW_SESSION_KEY) ?? 'null')).toEqual({ notebookId: 'nb-1', tagId: null, queueCardIds: ['b', 'a'], reviewedCount: 4 });
  });

  it('builds a new session from a due list fetched after it started, not the cached one', async () => {
    serve([dueCard('a', { displayTitle: 'Card A' })]);
    renderReview();
    await startAll();
    await screen.findByText('Card A');
    press(' ', 'Space');
    press('4', 'Digit4');
    fireEvent.click(await screen.findByRole('button', { name: 'Back to review' }));
    serve([]);
    await startAll();
    await screen.findByText('Nothing due');
    expect(screen.queryByText('Card A')).toBeNull();
  });

  it('refuses Ctrl+Z while a rating saves, sends one rating for a double press, then undoes that rating', async () => {
    serve(cards3());
    renderReview();
    await startAll();
    await rateShown('Card A');
    await screen.findByText('Card B');
    const release = hold('apply_review', logOf);
    press(' ', 'Space');
    press('3', 'Digit3');
    press('3', 'Digit3');
    await waitFor(() => expect(calls('apply_review')).toHaveLength(2));
    press('z', 'KeyZ', { ctrlKey: true });
    await settle();
    await release();
    await screen.findByText('Card C');
    expect(calls('apply_review').map((c) => c.args.cardId)).toEqual(['a', 'b']);
    expect(calls('revert_review')).toHaveLength(0);
    expect(screen.getByText('Session 2')).toBeTruthy();

    press('z', 'KeyZ', { ctrlKey: true });
    await screen.findByText('Card B');
    expect(calls('revert_review').map((c) => c.args)).toEqual([expect.objectContaining({ cardId: 'b', logId: 'log-b' })]);
    expect(screen.getByText('Left 2')).toBeTruthy();
    expect(screen.getByText('Session 1')).toBeTruthy();
  });

  it('refuses a rating while an undo runs, and the undo puts back the card it reverted', async () => {
    serve(cards3());
    renderReview();
    await startAll();
    await rateShown('Card A');
    await screen.findByText('Card B');
    const release = hold('revert_review', ok(null));
    press('z', 'KeyZ', { ctrlKey: true });
    await waitFor(() => expect(calls('revert_review')).toHaveLength(1));
    press(' ', 'Space');
    const good = screen.queryByRole('button', { name: /^Good/ });
    if (good) fireEvent.click(good);
    press('3', 'Digit3');
    await release();
    await screen.findByText('Card A');
    expect(calls('apply_review').map((c) => c.args.cardId)).toEqual(['a']);
    expect(screen.getByText('Left 3')).toBeTruthy();
    expect(screen.getByText('Session 0')).toBeTruthy();
    expect(JSON.parse(sessionStorage.getItem(REVIEW_SESSION_KEY) ?? 'null')?.queueCardIds).toEqual(['a', 'b', 'c']);
  });

  it('drops a rating that lands after leaving, and Ctrl+Z on the start screen reverts nothing', async () => {
    serve(cards3());
    renderReview();
    await startAll();
    await rateShown('Card A');
    await screen.findByText('Card B');
    fireEvent.click(screen.getByRole('button', { name: 'All notebooks' }));
    await screen.findByText('Choose the material for this session before the first card appears.');
    press('z', 'KeyZ', { ctrlKey: true });
    await settle();
    expect(calls('revert_review')).toHaveLength(0);

    await startAll();
    const release = hold('apply_review', logOf);
    await rateShown('Card A');
    await waitFor(() => expect(calls('apply_review')).toHaveLength(2));
    fireEvent.click(screen.getByRole('button', { name: 'All notebooks' }));
    await startAll();
    await screen.findByText('Card A');
    await release();
    await waitFor(() => expect(screen.getByText('Left 3')).toBeTruthy());
    expect(screen.getByText('Session 0')).toBeTruthy();
    press('z', 'KeyZ', { ctrlKey: true });
    await settle();
    expect(calls('revert_review')).toHaveLength(0);
  });

  it('keeps the rating options of a one-card queue through Later', async () => {
    serve([dueCard('a', { displayTitle: 'Card A' })]);
    renderReview();
    await startAll();
    await screen.findByText('Card A');
    const shown = Date.now();
    const clock = vi.spyOn(Date, 'now').mockReturnValue(shown + 3 * 86_400_000);
    try {
      press('s', 'KeyS');
      press(' ', 'Space');
      press('3', 'Digit3');
      await screen.findByText(/^Session done/);
    } finally {
      clock.mockRestore();
    }
    const [rating] = calls('apply_review');
    const reviewedAt = Date.parse(JSON.parse(String((rating?.args.outcome as { fsrsLog: string }).fsrsLog)).review);
    expect(reviewedAt).toBeLessThan(shown + 86_400_000);
  });

  it('takes Space and the digits after a click on Later and after saving an edit', async () => {
    serve(cards3());
    handlers.update_card = ({ displayTitle }) => ({ status: 200, value: { ...dueCard('b').card, displayTitle } });
    renderReview();
    await startAll();
    await screen.findByText('Card A');
    await clickFocused(screen.getByRole('button', { name: 'Later' }));
    await screen.findByText('Card B');
    pressHere(' ', 'Space');
    expect(screen.getByRole('group', { name: 'Rate this card' })).toBeTruthy();

    await clickFocused(screen.getByRole('button', { name: 'Edit' }));
    const title = await screen.findByRole('textbox', { name: 'Card title' });
    fireEvent.change(title, { target: { value: 'Card B edited' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await screen.findByText('Card B edited');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    pressHere(' ', 'Space');
    pressHere('4', 'Digit4');
    await screen.findByText('Card C');
    expect(calls('apply_review').map((c) => [c.args.cardId, (c.args.outcome as { rating: number }).rating])).toEqual([['b', 4]]);
  });

  it('draws the week ahead and lists tag decks', async () => {
    serve([]);
    renderReview();
    expect(await screen.findByText('1 due tomorrow · 7 over the next 7 days')).toBeTruthy();
    const bars = within(screen.getByRole('list', { name: 'Due per day' })).getAllByRole('listitem');
    expect(bars.map((b) => (b.querySelector('.review-forecast-bar') as HTMLElement).style.height)).toEqual(['29px', '17.5px', '6px', '6px', '52px', '6px', '6px']);
    expect(screen.getByRole('button', { name: /^#cells\s*2$/ })).toBeTruthy();
  });
});
