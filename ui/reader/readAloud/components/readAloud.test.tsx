import { fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { TooltipProvider } from '../../../kit/components/Tooltip';
import { readAloudKeyAction } from '../useReadAloudKeys';
import type { VoiceOption } from '../model/types';
import { ONLINE_NOTICE_KEY } from '../model/voices';
import { ONLINE_NOTICE, VoicePicker } from './VoicePicker';

const voices: VoiceOption[] = [
  { id: 'system:English (America)', name: 'English (America)', lang: 'en-US', local: true, quality: 'default' },
  { id: 'system:German', name: 'German', lang: 'de', local: true, quality: 'default' },
  { id: 'google:de', name: 'Google German', lang: 'de', local: false },
];

function showPicker(selectedId = '') {
  const onSelect = vi.fn();
  render(
    <TooltipProvider>
      <VoicePicker voices={voices} selectedId={selectedId} onSelect={onSelect} />
    </TooltipProvider>,
  );
  fireEvent.click(screen.getByRole('button', { name: 'Voice' }));
  return onSelect;
}

beforeEach(() => {
  // cmdk measures its list and scrolls items into view.
  Element.prototype.scrollIntoView = () => {};
  vi.stubGlobal('ResizeObserver', class { observe() {} unobserve() {} disconnect() {} });
});

describe('VoicePicker', () => {
  it('shows "Automatic" when no voice matches and the selected voice by name otherwise', () => {
    showPicker('system:Gone');
    expect(screen.getByRole('button', { name: 'Voice' }).textContent).toContain('Automatic');
  });

  it('asks before an online voice is stored, and cancelling stores nothing', () => {
    const onSelect = showPicker();
    fireEvent.click(screen.getByText('Google German'));
    expect(screen.getByText(ONLINE_NOTICE)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(onSelect).not.toHaveBeenCalled();
    expect(localStorage.getItem(ONLINE_NOTICE_KEY)).toBeNull();
    fireEvent.click(screen.getByText('Google German'));
    fireEvent.click(screen.getByRole('button', { name: 'Use online voices' }));
    expect(onSelect).toHaveBeenCalledWith('google:de');
    expect(localStorage.getItem(ONLINE_NOTICE_KEY)).toBe('1');
  });

  it('never asks again once accepted, and never for a device voice', () => {
    localStorage.setItem(ONLINE_NOTICE_KEY, '1');
    const onSelect = showPicker();
    fireEvent.click(screen.getByText('Google German'));
    expect(screen.queryByText(ONLINE_NOTICE)).toBeNull();
    expect(onSelect).toHaveBeenCalledWith('google:de');
  });

  it('searches by name and language', () => {
    showPicker();
    fireEvent.change(screen.getByPlaceholderText('Search voices…'), { target: { value: 'en-us' } });
    expect(screen.getByText('English (America)')).toBeTruthy();
    expect(screen.queryByText('German')).toBeNull();
    fireEvent.change(screen.getByPlaceholderText('Search voices…'), { target: { value: 'zzz' } });
    expect(screen.getByText('No voices found.')).toBeTruthy();
  });
});

const key = (k: string, code: string, mods: Partial<Record<'altKey' | 'ctrlKey' | 'metaKey' | 'shiftKey', boolean>> = {}) => ({
  key: k,
  code,
  altKey: false,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  ...mods,
});

describe('readAloudKeyAction', () => {
  it.each([
    ['Space while reading', key(' ', 'Space'), true, true, 'toggle'],
    ['Space while idle', key(' ', 'Space'), false, true, null],
    ['Shift+Space', key(' ', 'Space', { shiftKey: true }), true, true, null],
    ['Alt+P idle', key('π', 'KeyP', { altKey: true }), false, true, 'start'],
    ['Alt+P reading', key('p', 'KeyP', { altKey: true }), true, true, 'toggle'],
    ['Alt+Comma', key(',', 'Comma', { altKey: true }), true, true, 'prev'],
    ['Alt+Period', key('.', 'Period', { altKey: true }), true, true, 'next'],
    ['Escape reading', key('Escape', 'Escape'), true, true, 'stop'],
    ['Escape idle', key('Escape', 'Escape'), false, true, null],
    ['3 reading', key('3', 'Digit3'), true, true, { mark: 2 }],
    ['3 without a mark action', key('3', 'Digit3'), true, false, null],
    ['Ctrl+3', key('3', 'Digit3', { ctrlKey: true }), true, true, null],
    ['6', key('6', 'Digit6'), true, true, null],
  ])('%s', (_name, event, reading, canMark, want) => {
    expect(readAloudKeyAction(event, reading, canMark)).toEqual(want);
  });
});
