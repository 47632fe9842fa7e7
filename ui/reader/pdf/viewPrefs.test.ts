// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import { readPdfView, readPdfZoom, toneFilter, writePdfView, writePdfZoom } from './viewPrefs';

beforeEach(() => localStorage.clear());

describe('zoom preference', () => {
  it.each([
    { stored: '9', read: 1 },
    { stored: '0.4', read: 1 },
    { stored: '2.5', read: 2.5 },
    { stored: 'abc', read: 1 },
    { stored: '', read: 1 },
    { stored: null, read: 1 },
  ])('stored $stored reads as $read', ({ stored, read }) => {
    if (stored !== null) localStorage.setItem('kestrovan:pdf-zoom:d1', stored);
    expect(readPdfZoom('d1')).toBe(read);
  });

  it.each([
    { zoom: 9, stored: '4' },
    { zoom: 0.1, stored: '0.5' },
    { zoom: 1.44, stored: '1.44' },
    { zoom: Number.NaN, stored: '1' },
    { zoom: Number.POSITIVE_INFINITY, stored: '1' },
  ])('setting $zoom stores $stored', ({ zoom, stored }) => {
    writePdfZoom('d1', zoom);
    expect(localStorage.getItem('kestrovan:pdf-zoom:d1')).toBe(stored);
  });
});

describe('view preference', () => {
  it.each([
    { stored: '{"fit":"page","rotation":45}', view: { fit: 'page', rotation: 0 } },
    { stored: '{"fit":"huge","rotation":270}', view: { fit: 'width', rotation: 270 } },
    { stored: '{not json', view: { fit: 'width', rotation: 0 } },
    { stored: '[1,2]', view: { fit: 'width', rotation: 0 } },
  ])('stored $stored reads as $view', ({ stored, view }) => {
    localStorage.setItem('kestrovan:pdf-view:d1', stored);
    expect(readPdfView('d1')).toEqual(view);
  });

  it('merges a change into what is stored', () => {
    writePdfView('d1', { fit: 'page' });
    expect(writePdfView('d1', { rotation: 90 })).toEqual({ fit: 'page', rotation: 90 });
    expect(JSON.parse(localStorage.getItem('kestrovan:pdf-view:d1')!)).toEqual({ fit: 'page', rotation: 90 });
    expect(readPdfView('d2')).toEqual({ fit: 'width', rotation: 0 });
  });
});

describe('toneFilter', () => {
  it.each([
    ['paper', null],
    ['sepia', 'sepia(0.42) saturate(0.85) brightness(0.98)'],
    ['night', 'invert(1) hue-rotate(180deg) brightness(0.92) contrast(1.05)'],
  ] as const)('%s', (tone, filter) => {
    expect(toneFilter(tone)).toBe(filter);
  });
});
