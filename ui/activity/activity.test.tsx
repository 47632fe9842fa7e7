import { configure, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { dayOffsetMs } from '../shell/bridge/reading';
import type { ActivityReport, DayDetail } from '../shell/bridge/types';
import { fakeIpcFetch, type IpcHandler, type SentCall } from '../testSupport/fakeIpc';
import { renderApp } from '../testSupport/renderApp';
import { dayNumber, emptyDay } from './model/activity';
import { forgetReadingGoal, READING_GOAL_KEY } from './model/readingGoal';

const MIN = 60_000;
const today = () => dayNumber(Date.now(), dayOffsetMs());

let sent: SentCall[];
let handlers: Record<string, IpcHandler>;

function answer(report: ActivityReport, detail?: DayDetail) {
  handlers.reading_activity = () => ({ status: 200, value: report });
  if (detail) handlers.reading_day_detail = () => ({ status: 200, value: detail });
}

// A year of day buttons takes a while to render on a loaded machine.
beforeAll(() => configure({ asyncUtilTimeout: 20_000 }));
afterAll(() => configure({ asyncUtilTimeout: 5000 }));

beforeEach(() => {
  sent = [];
  handlers = {
    list_documents: () => ({ status: 200, value: [] }),
    list_notebooks: () => ({ status: 200, value: [] }),
    list_system_voices: () => ({ status: 200, value: [] }),
    llm_settings: () => ({ status: 400, value: 'not here' }),
  };
  vi.stubGlobal('fetch', fakeIpcFetch(sent, handlers));
  vi.stubGlobal('matchMedia', () => ({ matches: false, addEventListener: () => {}, removeEventListener: () => {} }));
  forgetReadingGoal();
});
afterEach(() => vi.unstubAllGlobals());

describe('ActivityPage', { timeout: 60_000 }, () => {
  it('shows today against the goal, the streak, totals and sources', async () => {
    localStorage.setItem(READING_GOAL_KEY, JSON.stringify({ dailyMinutes: 30 }));
    const t = today();
    answer({
      days: [
        { ...emptyDay(t), activeMs: 25 * MIN, pages: 3.4, cards: 2 },
        { ...emptyDay(t - 1), activeMs: 35 * MIN, reviews: 4 },
        { ...emptyDay(t - 2), activeMs: 31 * MIN },
        { ...emptyDay(t - 4), pages: 9 },
      ],
      books: [
        { documentId: 'd1', title: 'Field Notes', activeMs: 91 * MIN, listenedMs: 0, pages: 12.4, cards: 2 },
        { documentId: null, title: 'Removed source', activeMs: 0, listenedMs: 0, pages: 0, cards: 1 },
      ],
    });
    renderApp('/stats');
    expect(await screen.findByText('83% of 30 min')).toBeTruthy();
    expect(screen.getByText('25 min')).toBeTruthy();
    expect(within(screen.getByText('Days at goal').parentElement!).getByText('2 days')).toBeTruthy();
    expect(within(screen.getByText('Read in 365 days').parentElement!).getByText('1 h 31 min')).toBeTruthy();
    expect(screen.getByText('12 p. · 3 active days')).toBeTruthy();
    expect(screen.getByText('2 excerpts')).toBeTruthy();
    expect(screen.getByText('4 reviews')).toBeTruthy();
    expect(screen.getByText('1 h 31 min read · 12 p. · 2 exc.')).toBeTruthy();
    expect(screen.getByText('— · 1 exc.')).toBeTruthy();
    expect(screen.getByRole('link', { name: 'Goal 30 min/day' })).toBeTruthy();
    const args = sent.find((c) => c.command === 'reading_activity')!.args;
    expect([args.fromDay, args.toDay]).toEqual([t - 364, t]);
  });

  it('shows a failed report as an error with a retry, never as an empty period', async () => {
    handlers.reading_activity = () => ({ status: 400, value: 'database error: disk I/O error' });
    renderApp('/stats');
    expect(await screen.findByText('Could not load activity: database error: disk I/O error')).toBeTruthy();
    expect(screen.queryByText('Nothing was read or excerpted in this period.')).toBeNull();
    answer({ days: [], books: [] });
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect(await screen.findByText('Nothing was read or excerpted in this period.')).toBeTruthy();
    expect(screen.queryByText(/Could not load activity/)).toBeNull();
  });

  it('opens a day with its detail and closes it again by choosing it twice', async () => {
    const t = today();
    answer(
      { days: [{ ...emptyDay(t), activeMs: 5 * MIN }], books: [] },
      {
        books: [{ documentId: null, title: 'Removed source', activeMs: 5 * MIN, listenedMs: 0, pages: 0, cards: 0 }],
        excerpts: [{ cardId: 'c1', notebookId: 'n1', title: 'A fine sentence', source: 'Field Notes', createdAt: 0 }],
        reviews: 3,
      },
    );
    renderApp('/stats');
    fireEvent.click((await screen.findAllByRole('button', { name: /, 5 min$/, pressed: false }))[0]!);
    expect(await screen.findByText('5 min reading · 1 excerpts · 3 reviews')).toBeTruthy();
    expect(screen.getByText('Removed source').tagName).toBe('SPAN');
    expect(screen.getByRole('link', { name: /A fine sentence/ }).getAttribute('href')).toContain('card=c1');
    expect(screen.getByText('3 cards reviewed')).toBeTruthy();
    fireEvent.click(screen.getAllByRole('button', { name: /, 5 min$/, pressed: true })[0]!);
    await waitFor(() => expect(screen.getByText('Sources in this period')).toBeTruthy());
  });

  it('lets go of the chosen day when the period changes', async () => {
    const t = today();
    answer(
      { days: [{ ...emptyDay(t - 40), activeMs: 7 * MIN }], books: [{ documentId: 'd1', title: 'Old Book', activeMs: 7 * MIN, listenedMs: 0, pages: 0, cards: 0 }] },
      { books: [], excerpts: [], reviews: 0 },
    );
    renderApp('/stats');
    fireEvent.click(await screen.findByRole('button', { name: /, 7 min$/ }));
    expect(await screen.findByRole('button', { name: 'Close day' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '30 days' }));
    await waitFor(() => expect(screen.getByText('Sources in this period')).toBeTruthy());
    expect(screen.queryByRole('button', { name: 'Close day' })).toBeNull();
    expect(screen.queryByText('No reading or listening recorded')).toBeNull();
  });

  it('shows a failed day detail as an error in the day panel', async () => {
    const t = today();
    answer({ days: [{ ...emptyDay(t), activeMs: 5 * MIN }], books: [] });
    handlers.reading_day_detail = () => ({ status: 400, value: 'database error: locked' });
    renderApp('/stats');
    fireEvent.click((await screen.findAllByRole('button', { name: /, 5 min$/ }))[0]!);
    expect(await screen.findByText('Could not load activity: database error: locked')).toBeTruthy();
    expect(screen.queryByText(/A quiet day/)).toBeNull();
  });

  it('shares one goal with the Settings screen', async () => {
    answer({ days: [], books: [] });
    const { router } = renderApp('/settings');
    fireEvent.click(await screen.findByRole('button', { name: '45 min' }));
    expect(localStorage.getItem(READING_GOAL_KEY)).toBe('{"dailyMinutes":45}');
    await router.navigate({ to: '/stats' });
    expect(await screen.findByRole('link', { name: 'Goal 45 min/day' })).toBeTruthy();
    await router.navigate({ to: '/settings' });
    fireEvent.click(await screen.findByRole('button', { name: 'No goal' }));
    await router.navigate({ to: '/stats' });
    expect(await screen.findByRole('link', { name: 'No daily goal' })).toBeTruthy();
    expect(screen.getByText('Days read in a row')).toBeTruthy();
  });
});
