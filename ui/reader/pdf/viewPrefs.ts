import type { Rotation } from '../../books/anchor';
import type { Fit } from './viewGeometry';

// Per-document zoom and view of the page viewer, and the page tones, in the web view's local storage.

export type PageTone = 'paper' | 'sepia' | 'night';

export interface PdfView {
  fit: Fit;
  rotation: Rotation;
}

export const MIN_ZOOM = 0.5;
export const MAX_ZOOM = 4;

const zoomKey = (documentId: string) => `kestrovan:pdf-zoom:${documentId}`;
const viewKey = (documentId: string) => `kestrovan:pdf-view:${documentId}`;

/** A zoom within 0.5..4; anything that is not a finite number becomes 1. */
export function clampZoom(value: number): number {
  if (!Number.isFinite(value)) return 1;
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, value));
}

function readItem(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function writeItem(key: string, value: string) {
  try {
    localStorage.setItem(key, value);
  } catch {
    // A full or unavailable storage keeps the default next time.
  }
}

/** The stored zoom: a number within 0.5..4, else 1. */
export function readPdfZoom(documentId: string): number {
  const text = readItem(zoomKey(documentId));
  const value = text === null || text.trim() === '' ? Number.NaN : Number(text);
  return Number.isFinite(value) && value >= MIN_ZOOM && value <= MAX_ZOOM ? value : 1;
}

export function writePdfZoom(documentId: string, zoom: number) {
  writeItem(zoomKey(documentId), String(clampZoom(zoom)));
}

/** A view value read leniently: fit "page" only when so, rotation one of the four turns. */
export function normalView(value: unknown): PdfView {
  const object = typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : {};
  const rotation = object.rotation;
  return {
    fit: object.fit === 'page' ? 'page' : 'width',
    rotation: rotation === 90 || rotation === 180 || rotation === 270 ? rotation : 0,
  };
}

function storedView(documentId: string): Record<string, unknown> {
  try {
    const value: unknown = JSON.parse(readItem(viewKey(documentId)) ?? 'null');
    return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

export const readPdfView = (documentId: string): PdfView => normalView(storedView(documentId));

/** Merges the change into the stored view, normalised; returns what was stored. */
export function writePdfView(documentId: string, change: Partial<PdfView>): PdfView {
  const view = normalView({ ...storedView(documentId), ...change });
  writeItem(viewKey(documentId), JSON.stringify(view));
  return view;
}

const TONE_FILTERS: Record<PageTone, string | null> = {
  paper: null,
  sepia: 'sepia(0.42) saturate(0.85) brightness(0.98)',
  night: 'invert(1) hue-rotate(180deg) brightness(0.92) contrast(1.05)',
};

/** The CSS filter drawn over each page canvas for a reading tone; none for paper. */
export const toneFilter = (tone: PageTone): string | null => TONE_FILTERS[tone] ?? null;
