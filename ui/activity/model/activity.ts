import type { ActivityDay } from '../../shell/bridge/types';

export const DAY_MS = 86_400_000;
export function dayNumber(t: number, offset: number): number {
  return Math.floor((t + offset) / DAY_MS);
}

/** The UTC calendar date a day number is shown as. */
export const dayDate = (day: number) => new Date(day * DAY_MS);

export type Metric = 'minutes' | 'listening' | 'pages' | 'cards' | 'reviews';

export const METRICS: readonly { value: Metric; label: string; unit: string }[] = [
  { value: 'minutes', label: 'Minutes read', unit: 'min' },
  { value: 'listening', label: 'Minutes listened', unit: 'min' },
  { value: 'pages', label: 'Pages', unit: 'p.' },
  { value: 'cards', label: 'Excerpts', unit: 'exc.' },
  { value: 'reviews', label: 'Reviews', unit: 'rev.' },
];

export const PERIODS: readonly { days: number; label: string }[] = [
  { days: 30, label: '30 days' },
  { days: 90, label: '3 months' },
  { days: 365, label: 'Year' },
];

export const emptyDay = (day: number): ActivityDay => ({ day, activeMs: 0, listenedMs: 0, pages: 0, cards: 0, reviews: 0 });

/** One entry per day from first to last, missing days all zero. */
export function fillDays(days: readonly ActivityDay[], first: number, last: number): ActivityDay[] {
  const byDay = new Map(days.map((d) => [d.day, d]));
  const filled: ActivityDay[] = [];
  for (let day = first; day <= last; day += 1) filled.push(byDay.get(day) ?? emptyDay(day));
  return filled;
}

export interface Totals {
  activeMs: number;
  listenedMs: number;
  pages: number;
  cards: number;
  reviews: number;
  /** Days with reading, listening, excerpts or reviews; pages alone do not count. */
  activeDays: number;
}

export function totals(days: readonly ActivityDay[]): Totals {
  const sum: Totals = { activeMs: 0, listenedMs: 0, pages: 0, cards: 0, reviews: 0, activeDays: 0 };
  for (const d of days) {
    sum.activeMs += d.activeMs;
    sum.listenedMs += d.listenedMs;
    sum.pages += d.pages;
    sum.cards += d.cards;
    sum.reviews += d.reviews;
    if (d.activeMs > 0 || d.listenedMs > 0 || d.cards > 0 || d.reviews > 0) sum.activeDays += 1;
  }
  return sum;
}

/** Consecutive qualifying days back from today (or yesterday when today does not qualify yet). */
export function streak(days: readonly ActivityDay[], today: number, goalMinutes: number): number {
  const byDay = new Map(days.map((d) => [d.day, d]));
  const qualifies = (day: number) => {
    const entry = byDay.get(day);
    if (!entry) return null;
    return goalMinutes > 0 ? entry.activeMs >= goalMinutes * 60_000 : entry.activeMs > 0;
  };
  let day = qualifies(today) ? today : today - 1;
  let count = 0;
  while (qualifies(day)) {
    count += 1;
    day -= 1;
  }
  return count;
}

export function goalShare(todayActiveMs: number, goalMinutes: number): number {
  return goalMinutes > 0 ? Math.min(1, todayActiveMs / (goalMinutes * 60_000)) : 0;
}

export function formatDuration(ms: number): string {
  const m = Math.round(ms / 60_000);
  if (m < 60) return `${m} min`;
  const h = Math.floor(m / 60);
  const r = m % 60;
  return r === 0 ? `${h} h` : `${h} h ${r} min`;
}

export function metricValue(day: ActivityDay, metric: Metric): number {
  switch (metric) {
    case 'minutes':
      return day.activeMs / 60_000;
    case 'listening':
      return day.listenedMs / 60_000;
    case 'pages':
      return day.pages;
    case 'cards':
      return day.cards;
    case 'reviews':
      return day.reviews;
  }
}

export function dayValueText(day: ActivityDay, metric: Metric): string {
  if (metric === 'minutes') return formatDuration(day.activeMs);
  if (metric === 'listening') return formatDuration(day.listenedMs);
  const unit = METRICS.find((m) => m.value === metric)?.unit ?? '';
  return `${Math.round(metricValue(day, metric))} ${unit}`;
}

export function heatLevel(value: number, peak: number): 0 | 1 | 2 | 3 | 4 {
  if (value <= 0 || peak <= 0) return 0;
  const share = value / peak;
  if (share > 0.75) return 4;
  if (share > 0.5) return 3;
  if (share > 0.25) return 2;
  return 1;
}

const LONG_DATE = new Intl.DateTimeFormat(undefined, { weekday: 'short', day: 'numeric', month: 'long', year: 'numeric', timeZone: 'UTC' });
const SHORT_DATE = new Intl.DateTimeFormat(undefined, { day: 'numeric', month: 'short', timeZone: 'UTC' });
const MONTH = new Intl.DateTimeFormat(undefined, { month: 'short', timeZone: 'UTC' });

export const longDate = (day: number) => LONG_DATE.format(dayDate(day));
export const shortDate = (day: number) => SHORT_DATE.format(dayDate(day));
const monthName = (day: number) => MONTH.format(dayDate(day));

export interface HeatColumn {
  /** Seven cells, Monday first; null pads before the first day and after the last. */
  cells: (ActivityDay | null)[];
  /** The short month name when this column holds the 1st of a month. */
  month: string | null;
}

export function heatColumns(days: readonly ActivityDay[]): HeatColumn[] {
  if (days.length === 0) return [];
  const lead = (dayDate(days[0]!.day).getUTCDay() + 6) % 7;
  const cells: (ActivityDay | null)[] = [...Array<null>(lead).fill(null), ...days];
  while (cells.length % 7 !== 0) cells.push(null);
  const columns: HeatColumn[] = [];
  for (let i = 0; i < cells.length; i += 7) {
    const week = cells.slice(i, i + 7);
    const first = week.find((d) => d !== null && dayDate(d.day).getUTCDate() === 1);
    columns.push({ cells: week, month: first ? monthName(first.day) : null });
  }
  return columns;
}

/** The line of a book: its reading, listening, pages and excerpts, or "—" without time. */
export function bookLine(book: { activeMs: number; listenedMs: number; pages: number; cards: number }, withPages: boolean): string {
  let text = '';
  if (book.activeMs <= 0 && book.listenedMs <= 0) text = '—';
  if (book.activeMs > 0) text += `${formatDuration(book.activeMs)} read`;
  if (book.listenedMs > 0) text += `${book.activeMs > 0 ? ' · ' : ''}${formatDuration(book.listenedMs)} listened`;
  if (withPages && book.pages > 0) text += ` · ${Math.round(book.pages)} p.`;
  if (book.cards > 0) text += ` · ${book.cards} exc.`;
  return text;
}
