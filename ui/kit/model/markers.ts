/** Marker colours in key order: the number keys 1 to 5 choose them in this order. */
export const markerColors = ['yellow', 'coral', 'blue', 'green', 'purple'] as const;

export type MarkerColor = (typeof markerColors)[number];

/** Solid marks: a card's border and dot, swatches, an excerpt's quote bar. */
export const markerColorVars: Record<MarkerColor, string> = {
  yellow: 'var(--marker-yellow)',
  coral: 'var(--marker-coral)',
  blue: 'var(--marker-blue)',
  green: 'var(--marker-green)',
  purple: 'var(--marker-purple)',
};

/** Translucent fills over book text and search matches. */
export const highlightColorVars: Record<MarkerColor, string> = {
  yellow: 'var(--highlight-yellow)',
  coral: 'var(--highlight-coral)',
  blue: 'var(--highlight-blue)',
  green: 'var(--highlight-green)',
  purple: 'var(--highlight-purple)',
};

export function isMarkerColor(value: unknown): value is MarkerColor {
  return typeof value === 'string' && (markerColors as readonly string[]).includes(value);
}
