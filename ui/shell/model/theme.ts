export type Theme = 'light' | 'dark' | 'system';

export const THEME_KEY = 'kestrovan.theme';
const DARK_QUERY = '(prefers-color-scheme: dark)';

const listeners = new Set<() => void>();

function storedTheme(): string | null {
  try {
    return localStorage.getItem(THEME_KEY);
  } catch {
    return null;
  }
}

/** The stored theme; anything but "light" or "dark" reads as "system". */
export function readTheme(): Theme {
  const value = storedTheme();
  return value === 'light' || value === 'dark' ? value : 'system';
}

function systemPrefersDark(): boolean {
  return typeof matchMedia === 'function' && matchMedia(DARK_QUERY).matches;
}

/** Whether a theme shows dark right now. */
export function resolvesDark(theme: Theme): boolean {
  return theme === 'dark' || (theme === 'system' && systemPrefersDark());
}

export function applyTheme(theme: Theme): void {
  document.documentElement.classList.toggle('dark', resolvesDark(theme));
  for (const listener of [...listeners]) listener();
}

/** Stores the choice ("system" removes the stored key) and applies it at once. */
export function setTheme(theme: Theme): void {
  try {
    if (theme === 'system') localStorage.removeItem(THEME_KEY);
    else localStorage.setItem(THEME_KEY, theme);
  } catch (error) {
    console.warn('could not store the theme', error);
  }
  applyTheme(theme);
}

/** Applies the stored theme, and again whenever the system colour scheme changes. */
export function initTheme(): void {
  applyTheme(readTheme());
  if (typeof matchMedia === 'function') {
    matchMedia(DARK_QUERY).addEventListener('change', () => applyTheme(readTheme()));
  }
}

/** Calls back after every application of a theme; returns the unsubscribe function. */
export function subscribeTheme(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}
