import { describe, expect, it } from 'vitest';
import type { ActivityDay } from '../../shell/bridge/types';
import {
  bookLine,
  dayNumber,
  dayValueText,
  emptyDay,
  fillDays,
  formatDuration,
  goalShare,
  heatColumns,
  heatLevel,
  streak,
  totals,
} from './activity';

const day = (d: number, extra: Partial<ActivityDay> = {}): ActivityDay => ({ ...emptyDay(d), ...extra });
const MIN = 60_000;

describe('days', () => {
  it('starts a local day at 04:00', () => {
    const offset = -4 * 3_600_000; // UTC
    const at = (h: number, m: number) => Date.UTC(2026, 0, 10, h, m);
    expect(dayNumber(at(3, 30), offset)).toBe(dayNumber(at(0, 0), 0) - 1);
    expect(dayNumber(at(4, 0), offset)).toBe(dayNumber(at(0, 0), 0));
  });

  it('fills missing days with zeros', () => {
    expect(fillDays([day(11, { pages: 2 })], 10, 12)).toEqual([day(10), day(11, { pages: 2 }), day(12)]);
  });
});

describe('totals and streak', () => {
  it('sums the days and counts active days without pages alone', () => {
    const t = totals([day(1, { activeMs: 5 }), day(2, { pages: 3 }), day(3, { reviews: 1, pages: 1.5 }), day(4, { listenedMs: 2, cards: 1 })]);
    expect(t).toEqual({ activeMs: 5, listenedMs: 2, pages: 4.5, cards: 1, reviews: 1, activeDays: 3 });
  });

  const days = [day(5, { activeMs: 30 * MIN }), day(6, { activeMs: 31 * MIN }), day(7, { activeMs: 10 * MIN }), day(8, { activeMs: 40 * MIN }), day(9, { activeMs: 25 * MIN })];
  it.each([
    ['goal 30, today short: counts from yesterday', 30, 9, 1],
    ['goal 30, through today', 30, 8, 1],
    ['no goal: any reading', 0, 9, 5],
    ['goal 10', 10, 9, 5],
    ['today without an entry and yesterday outside the period', 0, 11, 0],
  ])('%s', (_name, goal, today, want) => {
    expect(streak(days, today, goal)).toBe(want);
  });

  it.each([
    [25 * MIN, 30, 25 / 30],
    [45 * MIN, 30, 1],
    [10 * MIN, 0, 0],
  ])('today %d ms of goal %d min is share %d', (ms, goal, want) => {
    expect(goalShare(ms, goal)).toBeCloseTo(want);
  });
});

describe('formats', () => {
  it.each([
    [0, '0 min'],
    [29_999, '0 min'],
    [59 * MIN, '59 min'],
    [60 * MIN, '1 h'],
    [90 * MIN, '1 h 30 min'],
    [125.4 * MIN, '2 h 5 min'],
  ])('%d ms is %s', (ms, want) => {
    expect(formatDuration(ms)).toBe(want);
  });

  it.each([
    ['minutes', day(1, { activeMs: 90 * MIN }), '1 h 30 min'],
    ['listening', day(1, { listenedMs: 5 * MIN }), '5 min'],
    ['pages', day(1, { pages: 0.4 }), '0 p.'],
    ['cards', day(1, { cards: 3 }), '3 exc.'],
    ['reviews', day(1, { reviews: 12 }), '12 rev.'],
  ] as const)('%s value text', (metric, d, want) => {
    expect(dayValueText(d, metric)).toBe(want);
  });

  it.each([
    [0, 10, 0],
    [3, 0, 0],
    [0.4, 10, 1],
    [2.5, 10, 1],
    [2.6, 10, 2],
    [5.1, 10, 3],
    [7.6, 10, 4],
    [10, 10, 4],
  ])('value %d of peak %d is level %d', (value, peak, want) => {
    expect(heatLevel(value, peak)).toBe(want);
  });

  it.each([
    ['reading, listening, pages and excerpts', { activeMs: 90 * MIN, listenedMs: 5 * MIN, pages: 12.4, cards: 2 }, true, '1 h 30 min read · 5 min listened · 12 p. · 2 exc.'],
    ['listening only', { activeMs: 0, listenedMs: 5 * MIN, pages: 0, cards: 0 }, true, '5 min listened'],
    ['no time', { activeMs: 0, listenedMs: 0, pages: 0, cards: 0 }, true, '—'],
    ['day panel without pages', { activeMs: MIN, listenedMs: 0, pages: 4, cards: 1 }, false, '1 min read · 1 exc.'],
  ])('book line with %s', (_name, book, withPages, want) => {
    expect(bookLine(book, withPages)).toBe(want);
  });
});

describe('heatColumns', () => {
  it('pads a period starting on a Wednesday with two cells and the last column to seven', () => {
    const wednesday = Date.UTC(2026, 0, 7) / 86_400_000;
    const columns = heatColumns(fillDays([], wednesday, wednesday + 8));
    expect(columns.map((c) => c.cells.map((d) => (d ? d.day - wednesday : null)))).toEqual([
      [null, null, 0, 1, 2, 3, 4],
      [5, 6, 7, 8, null, null, null],
    ]);
  });

  it('labels the column holding the 1st of a month', () => {
    const first = Date.UTC(2026, 0, 19) / 86_400_000;
    const columns = heatColumns(fillDays([], first, first + 13));
    expect(columns.map((c) => c.month !== null)).toEqual([false, true]);
  });
});
