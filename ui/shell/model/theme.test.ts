// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { initTheme, readTheme, setTheme, THEME_KEY } from './theme';

function fakeMatchMedia(dark: boolean) {
  const listeners: (() => void)[] = [];
  const query = {
    get matches() {
      return dark;
    },
    addEventListener: (_: string, l: () => void) => listeners.push(l),
  };
  vi.stubGlobal('matchMedia', () => query);
  return {
    change(next: boolean) {
      dark = next;
      listeners.forEach((l) => l());
    },
  };
}

afterEach(() => {
  vi.unstubAllGlobals();
  document.documentElement.classList.remove('dark');
});

describe('theme', () => {
  it.each([
    ['dark', 'dark'],
    ['light', 'light'],
    [null, 'system'],
    ['blue', 'system'],
  ])('stored %j reads as %s', (stored, want) => {
    if (stored !== null) localStorage.setItem(THEME_KEY, stored);
    expect(readTheme()).toBe(want);
  });

  it('"system" removes the stored key; light and dark are stored and applied', () => {
    fakeMatchMedia(false);
    setTheme('dark');
    expect(localStorage.getItem(THEME_KEY)).toBe('dark');
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    setTheme('system');
    expect(localStorage.getItem(THEME_KEY)).toBeNull();
    expect(document.documentElement.classList.contains('dark')).toBe(false);
  });

  it('follows the system switching to dark without a reload', () => {
    const system = fakeMatchMedia(false);
    initTheme();
    expect(document.documentElement.classList.contains('dark')).toBe(false);
    system.change(true);
    expect(document.documentElement.classList.contains('dark')).toBe(true);
  });

  it('a stored choice is not overridden by the system', () => {
    const system = fakeMatchMedia(false);
    localStorage.setItem(THEME_KEY, 'light');
    initTheme();
    system.change(true);
    expect(document.documentElement.classList.contains('dark')).toBe(false);
  });
});
