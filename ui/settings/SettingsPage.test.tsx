import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { fireEvent, render, screen, within } from '@testing-library/react';
import { renderToStaticMarkup } from 'react-dom/server';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeIpcFetch, type SentCall } from '../testSupport/fakeIpc';
import { KeyboardIcon, MoonIcon, SunIcon, SunMoonIcon } from './components/icons';
import { SettingsPage } from './SettingsPage';

vi.mock('../indexing/components/IndexStatusRow', () => ({ IndexStatusRow: () => null }));
vi.mock('../shell/components/DataActions', () => ({ BackupActions: () => null }));

const sent: SentCall[] = [];

beforeEach(() => {
  localStorage.clear();
  vi.stubGlobal('matchMedia', () => ({ matches: false, addEventListener: () => {}, removeEventListener: () => {} }));
  vi.stubGlobal('fetch', fakeIpcFetch(sent, {}));
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <SettingsPage />
    </QueryClientProvider>,
  );
});

afterEach(() => vi.unstubAllGlobals());

const section = (name: string) => screen.getByRole('region', { name });
const iconOf = (button: HTMLElement) => button.querySelector('svg')?.outerHTML;

describe('SettingsPage', () => {
  it('puts Reading after Appearance, with the readers’ text and layout panel', () => {
    const titles = screen.getAllByRole('heading', { level: 2 }).map((h) => h.textContent);
    expect(titles.slice(0, 3)).toEqual(['Appearance', 'Reading', 'Read aloud']);
    const reading = section('Reading');
    expect(
      within(reading).getByText(
        'Text size, typeface and layout apply to EPUBs, which reflow — the same panel sits behind Aa in that reader. Page tone applies to both; a PDF keeps it beside fit and rotation.',
      ),
    ).toBeTruthy();
    fireEvent.click(within(reading).getByRole('radio', { name: 'Sepia' }));
    expect(JSON.parse(localStorage.getItem('kestrovan.reading') ?? '{}')).toMatchObject({ tone: 'sepia' });
  });

  it.each([
    { button: 'Light', icon: <SunIcon /> },
    { button: 'Dark', icon: <MoonIcon /> },
    { button: 'System', icon: <SunMoonIcon /> },
    { button: 'Shortcut reference', icon: <KeyboardIcon /> },
  ])('draws its icon on $button', ({ button, icon }) => {
    expect(iconOf(screen.getByRole('button', { name: button }))).toBe(renderToStaticMarkup(icon));
  });
});
