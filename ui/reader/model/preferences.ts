// Reading preferences: one JSON object in local storage, normalised on every read and update, shared
// by every reader and the Settings screen.

export type Tone = 'paper' | 'sepia' | 'night';
export type FontFamily = 'original' | 'serif' | 'sans';
export type Flow = 'paginated' | 'scrolled';

export interface ReadingPreferences {
  tone: Tone;
  fontSize: number;
  lineHeight: number;
  margin: number;
  fontFamily: FontFamily;
  flow: Flow;
  ttsVoiceUri: string;
  ttsRate: number;
  ttsPitch: number;
}

export const READING_KEY = 'kestrovan.reading';

export const defaultReadingPreferences: Readonly<ReadingPreferences> = Object.freeze({
  tone: 'paper',
  fontSize: 17,
  lineHeight: 1.6,
  margin: 6,
  fontFamily: 'original',
  flow: 'paginated',
  ttsVoiceUri: '',
  ttsRate: 1,
  ttsPitch: 1,
});

interface NumberRule {
  min: number;
  max: number;
  decimals: number;
}

/** Ranges and rounding of the numeric fields. The rate keeps two decimals so 0.75, 1.25 and 1.75 stay as chosen. */
export const numberRules = {
  fontSize: { min: 13, max: 28, decimals: 0 },
  lineHeight: { min: 1.2, max: 2.2, decimals: 1 },
  margin: { min: 0, max: 18, decimals: 0 },
  ttsRate: { min: 0.5, max: 3, decimals: 2 },
  ttsPitch: { min: 0, max: 2, decimals: 1 },
} as const satisfies Record<string, NumberRule>;

/** The speed choices of the read-aloud bar. */
export const ttsRateChoices = [0.75, 1, 1.25, 1.5, 1.75, 2, 2.5] as const;

function choice<T extends string>(value: unknown, allowed: readonly T[], fallback: T): T {
  return typeof value === 'string' && (allowed as readonly string[]).includes(value) ? (value as T) : fallback;
}

function numberOf(value: unknown, rule: NumberRule, fallback: number): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  if (!Number.isFinite(n)) return fallback;
  const clamped = Math.min(rule.max, Math.max(rule.min, n));
  const scale = 10 ** rule.decimals;
  return Math.round(clamped * scale) / scale;
}

/** Any stored value as valid preferences, fields in their order. */
export function normalizeReadingPreferences(value: unknown): ReadingPreferences {
  const v = typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  const d = defaultReadingPreferences;
  return {
    tone: choice(v.tone, ['paper', 'sepia', 'night'], d.tone),
    fontSize: numberOf(v.fontSize, numberRules.fontSize, d.fontSize),
    lineHeight: numberOf(v.lineHeight, numberRules.lineHeight, d.lineHeight),
    margin: numberOf(v.margin, numberRules.margin, d.margin),
    fontFamily: choice(v.fontFamily, ['original', 'serif', 'sans'], d.fontFamily),
    flow: choice(v.flow, ['paginated', 'scrolled'], d.flow),
    ttsVoiceUri: typeof v.ttsVoiceUri === 'string' ? v.ttsVoiceUri : d.ttsVoiceUri,
    ttsRate: numberOf(v.ttsRate, numberRules.ttsRate, d.ttsRate),
    ttsPitch: numberOf(v.ttsPitch, numberRules.ttsPitch, d.ttsPitch),
  };
}

export const isDefaultReadingPreferences = (p: ReadingPreferences): boolean =>
  (Object.keys(defaultReadingPreferences) as (keyof ReadingPreferences)[]).every((k) => p[k] === defaultReadingPreferences[k]);

/** Local storage, or null where there is none or reading it throws. */
export function safeStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/** The preferences, their updates and who is told of them. */
export class ReadingPreferencesStore {
  private value: ReadingPreferences;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly storage: Storage | null) {
    this.value = this.read();
  }

  private read(): ReadingPreferences {
    try {
      const text = this.storage?.getItem(READING_KEY);
      return normalizeReadingPreferences(text == null ? null : JSON.parse(text));
    } catch {
      return normalizeReadingPreferences(null);
    }
  }

  get = (): ReadingPreferences => this.value;

  update = (change: Partial<ReadingPreferences>): void => {
    this.value = normalizeReadingPreferences({ ...this.value, ...change });
    try {
      this.storage?.setItem(READING_KEY, JSON.stringify(this.value));
    } catch {
      // a full or closed storage keeps the value for this run only
    }
    for (const listener of [...this.listeners]) listener();
  };

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
}

let shared: ReadingPreferencesStore | null = null;

/** The one store of the front end, read from storage on first use. */
export function readingPreferencesStore(): ReadingPreferencesStore {
  shared ??= new ReadingPreferencesStore(safeStorage());
  return shared;
}

/** Forgets the shared store so the next use reads storage again (tests). */
export function resetReadingPreferencesStore(): void {
  shared = null;
}
