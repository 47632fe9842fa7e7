import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { PdfToolbar, type PdfToolbarProps } from './PdfToolbar';

function toolbar(change: Partial<PdfToolbarProps> = {}) {
  const props: PdfToolbarProps = {
    title: 'Book',
    open: true,
    sidebarOpen: false,
    onSidebar: () => {},
    findOpen: false,
    onFind: () => {},
    captureMode: null,
    onCapture: () => {},
    recallMode: false,
    onRecall: () => {},
    fit: 'width',
    rotation: 0,
    tone: 'paper',
    onFit: () => {},
    onRotate: () => {},
    onTone: () => {},
    page: 12,
    pageCount: 40,
    onPage: () => {},
    zoom: 1.2,
    scale: null,
    onZoom: () => {},
    ...change,
  };
  render(<PdfToolbar {...props} />);
  return screen.getByRole('textbox', { name: 'Page 12 of 40 — type a page number to jump' });
}

describe('the page field', () => {
  it.each([
    { name: 'focused and left untouched opens nothing', typed: null, keys: [], want: [] },
    { name: 'a typed page opens when the field is left', typed: '7', keys: [], want: [7] },
    { name: 'Enter opens the typed page once', typed: '30', keys: ['Enter'], want: [30] },
    { name: 'Escape drops the typed page', typed: '30', keys: ['Escape'], want: [] },
    { name: 'a page past the end opens the last', typed: '9999', keys: [], want: [40] },
    { name: 'zero opens nothing', typed: '0', keys: [], want: [] },
  ])('$name', ({ typed, keys, want }) => {
    const onPage = vi.fn();
    const field = toolbar({ onPage });
    field.focus();
    fireEvent.focus(field);
    expect((field as HTMLInputElement).value).toBe('12');
    if (typed !== null) fireEvent.change(field, { target: { value: typed } });
    for (const key of keys) {
      fireEvent.keyDown(field, { key });
      if (document.activeElement === field) field.blur();
    }
    fireEvent.blur(field);
    expect(onPage.mock.calls.map(([p]) => p)).toEqual(want);
  });

  it('keeps its keys: they go no further than the field', () => {
    const field = toolbar();
    const seen = vi.fn();
    document.addEventListener('keydown', seen);
    fireEvent.keyDown(field, { key: 'r', ctrlKey: true });
    document.removeEventListener('keydown', seen);
    expect(seen).not.toHaveBeenCalled();
    expect(field.closest('[data-own-keys]')).not.toBeNull();
  });
});

describe('the zoom figure', () => {
  it.each([
    { name: 'shows the zoom until the drawn size is known', zoom: 1.2, scale: null, want: '120' },
    { name: 'shows the drawn size against the printed one', zoom: 1, scale: 0.5293, want: '53' },
    { name: 'a zoomed page shows its own size, not the zoom', zoom: 1.2, scale: 1.8148, want: '181' },
  ])('$name, named for assistive technology', ({ zoom, scale, want }) => {
    toolbar({ zoom, scale });
    expect(screen.getByRole('status', { name: `Zoom ${want} percent` }).textContent).toBe(`${want}%`);
  });
});

describe('the fit in the page-view menu', () => {
  const openMenu = () => fireEvent.pointerDown(screen.getByRole('button', { name: 'Page view' }), { button: 0, pointerType: 'mouse' });
  const ticked = () =>
    screen
      .getAllByRole('menuitemradio')
      .filter((item) => item.getAttribute('aria-checked') === 'true')
      .map((item) => item.textContent);

  it.each([
    { fit: 'width' as const, zoom: 1, want: ['Fit width'] },
    { fit: 'page' as const, zoom: 1, want: ['Fit page'] },
    { fit: 'width' as const, zoom: 1.2, want: [] },
    { fit: 'page' as const, zoom: 1 / 1.2, want: [] },
  ])('ticks $want for fit $fit at zoom $zoom', ({ fit, zoom, want }) => {
    toolbar({ fit, zoom });
    openMenu();
    expect(ticked().filter((t) => t?.startsWith('Fit'))).toEqual(want);
  });
});
