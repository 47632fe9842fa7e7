// Review preferences, kept in local storage and shared by every screen that reads them.
export const REVIEW_PREFERENCES_KEY = 'kestrovan.review';

/** The most cards one session takes; 0 takes all due cards. */
export const sessionLimitOptions = [0, 10, 20, 30, 50, 100] as const;

export interface ReviewPreferences {
  sessionLimit: number;
}

export const defaultReviewPreferences: ReviewPreferences = { sessionLimit: 0 };

/** The nearest session limit option; ties go to the smaller one, anything not above 0 to 0. */
export function normalizeReviewPreferences(value: unknown): ReviewPreferences {
  const source = typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : {};
  const limit = Number(source.sessionLimit);
  if (!Number.isFinite(limit) || limit <= 0) return { sessionLimit: 0 };
  let best: number = sessionLimitOptions[0];
  for (const option of sessionLimitOptions) {
    if (Math.abs(option - limit) < Math.abs(best - limit)) best = option;
  }
  return { sessionLimit: best };
}

type Listener = () => void;

export interface ReviewPreferencesStore {
  get: () => ReviewPreferences;
  update: (patch: Partial<ReviewPreferences>) => void;
  subscribe: (listener: Listener) => () => void;
}

/** A store over `storage` (none: in memory only), read once when created. */
export function createReviewPreferencesStore(storage: Pick<Storage, 'getItem' | 'setItem'> | null): ReviewPreferencesStore {
  let current = defaultReviewPreferences;
  try {
    const text = storage?.getItem(REVIEW_PREFERENCES_KEY);
    if (text != null) current = normalizeReviewPreferences(JSON.parse(text));
  } catch {
    current = defaultReviewPreferences;
  }
  const listeners = new Set<Listener>();
  return {
    get: () => current,
    update(patch) {
      current = normalizeReviewPreferences({ ...current, ...patch });
      try {
        storage?.setItem(REVIEW_PREFERENCES_KEY, JSON.stringify(current));
      } catch {
        // Kept in memory when storage refuses the write.
      }
      for (const listener of listeners) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
