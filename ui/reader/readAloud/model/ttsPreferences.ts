// The read-aloud fields of the reading preferences (stored with the others under one key).
import { useSyncExternalStore } from 'react';

const KEY = 'kestrovan.reading';

export interface TtsPreferences {
  /** "" = automatic. */
  ttsVoiceUri: string;
  ttsRate: number;
  ttsPitch: number;
}

export const TTS_DEFAULTS: TtsPreferences = { ttsVoiceUri: '', ttsRate: 1, ttsPitch: 1 };
/** The speeds offered by the reader bar and the Settings screen. */
export const RATE_CHOICES = [0.75, 1, 1.25, 1.5, 1.75, 2, 2.5] as const;

const round = (value: number, places: number) => Math.round(value * 10 ** places) / 10 ** places;

function numberIn(value: unknown, fallback: number, low: number, high: number, places: number): number {
  const n = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  if (typeof n !== 'number' || !Number.isFinite(n)) return fallback;
  return round(Math.min(high, Math.max(low, n)), places);
}

/** Speed keeps two decimals, so the quarter steps of the speed menu stay as chosen. */
export function normalizeTts(raw: Record<string, unknown>): TtsPreferences {
  return {
    ttsVoiceUri: typeof raw.ttsVoiceUri === 'string' ? raw.ttsVoiceUri : TTS_DEFAULTS.ttsVoiceUri,
    ttsRate: numberIn(raw.ttsRate, TTS_DEFAULTS.ttsRate, 0.5, 3, 2),
    ttsPitch: numberIn(raw.ttsPitch, TTS_DEFAULTS.ttsPitch, 0, 2, 1),
  };
}

function readStored(): Record<string, unknown> {
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(KEY) ?? '{}');
    return parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

const listeners = new Set<() => void>();
let current: TtsPreferences | null = null;

export function readTtsPreferences(): TtsPreferences {
  current ??= normalizeTts(readStored());
  return current;
}

export function updateTtsPreferences(patch: Partial<TtsPreferences>): void {
  const next = normalizeTts({ ...readTtsPreferences(), ...patch });
  current = next;
  try {
    localStorage.setItem(KEY, JSON.stringify({ ...readStored(), ...next }));
  } catch {
    // storage refused: the value still holds for this session
  }
  for (const listener of listeners) listener();
}

export function subscribeTtsPreferences(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Forgets the in-memory value, so the next read takes what storage holds. */
export function forgetTtsPreferences(): void {
  current = null;
}

export function useTtsPreferences(): [TtsPreferences, (patch: Partial<TtsPreferences>) => void] {
  const value = useSyncExternalStore(subscribeTtsPreferences, readTtsPreferences);
  return [value, updateTtsPreferences];
}
