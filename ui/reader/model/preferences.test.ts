// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import {
  defaultReadingPreferences,
  isDefaultReadingPreferences,
  normalizeReadingPreferences,
  READING_KEY,
  ReadingPreferencesStore,
  ttsRateChoices,
} from './preferences';

describe('normalizeReadingPreferences', () => {
  it.each([
    { name: 'font size above the range', stored: { fontSize: 40 }, want: { fontSize: 28 } },
    { name: 'font size rounded', stored: { fontSize: 16.6 }, want: { fontSize: 17 } },
    { name: 'line height as text, rounded to one decimal', stored: { lineHeight: '1.75' }, want: { lineHeight: 1.8 } },
    { name: 'line height below the range', stored: { lineHeight: 0.5 }, want: { lineHeight: 1.2 } },
    { name: 'unknown tone', stored: { tone: 'dark' }, want: { tone: 'paper' } },
    { name: 'known tone', stored: { tone: 'night' }, want: { tone: 'night' } },
    { name: 'margin not a number', stored: { margin: 'wide' }, want: { margin: 6 } },
    { name: 'margin infinite', stored: { margin: Infinity }, want: { margin: 6 } },
    { name: 'margin null', stored: { margin: null }, want: { margin: 6 } },
    { name: 'unknown typeface and layout', stored: { fontFamily: 'mono', flow: 'columns' }, want: { fontFamily: 'original', flow: 'paginated' } },
    { name: 'voice not text', stored: { ttsVoiceUri: 5 }, want: { ttsVoiceUri: '' } },
    { name: 'speed over 3', stored: { ttsRate: 7 }, want: { ttsRate: 3 } },
    { name: 'speed rounded to two decimals', stored: { ttsRate: 1.234 }, want: { ttsRate: 1.23 } },
    { name: 'pitch rounded to one decimal', stored: { ttsPitch: 1.26 }, want: { ttsPitch: 1.3 } },
  ])('$name', ({ stored, want }) => {
    expect(normalizeReadingPreferences(stored)).toEqual({ ...defaultReadingPreferences, ...want });
  });

  it.each(ttsRateChoices)('keeps the speed choice %s as chosen', (rate) => {
    expect(normalizeReadingPreferences({ ttsRate: rate }).ttsRate).toBe(rate);
  });

  it.each([null, 'text', [1, 2], 42])('reads %j as the defaults', (stored) => {
    expect(normalizeReadingPreferences(stored)).toEqual(defaultReadingPreferences);
  });

  it('writes the fields in their order', () => {
    expect(Object.keys(normalizeReadingPreferences({ ttsPitch: 1, tone: 'sepia' }))).toEqual([
      'tone', 'fontSize', 'lineHeight', 'margin', 'fontFamily', 'flow', 'ttsVoiceUri', 'ttsRate', 'ttsPitch',
    ]);
  });
});

describe('ReadingPreferencesStore', () => {
  it.each([
    { name: 'missing key', text: null },
    { name: 'invalid JSON', text: '{oops' },
  ])('starts from the defaults with $name', ({ text }) => {
    if (text !== null) localStorage.setItem(READING_KEY, text);
    expect(new ReadingPreferencesStore(localStorage).get()).toEqual(defaultReadingPreferences);
  });

  it('starts from the defaults when storage throws', () => {
    const broken = { getItem: () => { throw new Error('denied'); }, setItem: () => { throw new Error('denied'); } } as unknown as Storage;
    const store = new ReadingPreferencesStore(broken);
    expect(store.get()).toEqual(defaultReadingPreferences);
    store.update({ fontSize: 20 });
    expect(store.get().fontSize).toBe(20);
  });

  it('merges, normalises, stores and tells every listener', () => {
    localStorage.setItem(READING_KEY, JSON.stringify({ tone: 'sepia', fontSize: 20 }));
    const store = new ReadingPreferencesStore(localStorage);
    const a = vi.fn();
    const b = vi.fn();
    store.subscribe(a);
    const unsubscribe = store.subscribe(b);
    store.update({ lineHeight: 9, ttsRate: 1.75 });
    expect(store.get()).toEqual({ ...defaultReadingPreferences, tone: 'sepia', fontSize: 20, lineHeight: 2.2, ttsRate: 1.75 });
    expect(JSON.parse(localStorage.getItem(READING_KEY) ?? '')).toEqual(store.get());
    expect(a).toHaveBeenCalledTimes(1);
    expect(b).toHaveBeenCalledTimes(1);
    unsubscribe();
    store.update({ margin: 3 });
    expect(a).toHaveBeenCalledTimes(2);
    expect(b).toHaveBeenCalledTimes(1);
  });

  it('tells defaults apart', () => {
    expect(isDefaultReadingPreferences({ ...defaultReadingPreferences })).toBe(true);
    expect(isDefaultReadingPreferences({ ...defaultReadingPreferences, ttsPitch: 1.1 })).toBe(false);
  });
});
