export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

/**
 * The card's anchor parsed as JSON, unchecked: callers test `kind` and the fields they need.
 * Null when the anchor is absent, empty or not valid JSON.
 */
export function parseAnchor(card: { anchor: string | null } | null | undefined): JsonValue | null {
  const text = card?.anchor;
  if (text == null || text === '') return null;
  try {
    return JSON.parse(text) as JsonValue;
  } catch {
    return null;
  }
}
