import { useSyncExternalStore } from 'react';

export const READING_GOAL_KEY = 'kestrovan.reading-goal';
export const GOAL_CHOICES = [0, 10, 20, 30, 45, 60, 90] as const;

export interface ReadingGoal {
  /** 0 = no goal. */
  dailyMinutes: number;
}

const DEFAULT_GOAL: ReadingGoal = { dailyMinutes: 30 };

/** Only a JSON number counts; not finite or ≤ 0 is no goal; else the nearest choice, the smaller on a tie. */
export function normalizeGoal(raw: unknown): ReadingGoal {
  const value = raw !== null && typeof raw === 'object' ? (raw as { dailyMinutes?: unknown }).dailyMinutes : undefined;
  if (typeof value !== 'number' || !Number.isFinite(value) || value <= 0) return { dailyMinutes: 0 };
  let best: number = GOAL_CHOICES[0];
  for (const choice of GOAL_CHOICES) {
    if (Math.abs(choice - value) < Math.abs(best - value)) best = choice;
  }
  return { dailyMinutes: best };
}

export function parseStoredGoal(text: string | null): ReadingGoal {
  if (text === null) return DEFAULT_GOAL;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return DEFAULT_GOAL;
  }
  return normalizeGoal(parsed !== null && typeof parsed === 'object' ? parsed : {});
}

const listeners = new Set<() => void>();
let current: ReadingGoal | null = null;

function readGoal(): ReadingGoal {
  if (current) return current;
  try {
    current = parseStoredGoal(localStorage.getItem(READING_GOAL_KEY));
  } catch {
    current = DEFAULT_GOAL;
  }
  return current;
}

export function updateReadingGoal(patch: Partial<ReadingGoal>): void {
  current = normalizeGoal({ ...readGoal(), ...patch });
  try {
    localStorage.setItem(READING_GOAL_KEY, JSON.stringify(current));
  } catch {
    // not stored: the goal holds for this session
  }
  for (const listener of listeners) listener();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Forgets the in-memory goal, so the next read takes what storage holds. */
export function forgetReadingGoal(): void {
  current = null;
}

/** The goal shared by every screen, and its update. */
export function useReadingGoal(): [ReadingGoal, (patch: Partial<ReadingGoal>) => void] {
  return [useSyncExternalStore(subscribe, readGoal), updateReadingGoal];
}
