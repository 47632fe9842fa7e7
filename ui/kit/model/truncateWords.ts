/**
 * Shortens a label to at most `limit` characters (code points, so a surrogate pair is never cut),
 * backing up to the last blank when that lies past 60 % of the limit, and appends "…".
 */
export function truncateWords(text: string, limit = 42): string {
  const chars = Array.from(text.trim());
  if (chars.length <= limit) return chars.join('');
  let head = chars.slice(0, limit);
  const lastBlank = head.lastIndexOf(' ');
  if (lastBlank > 0.6 * limit) head = head.slice(0, lastBlank);
  return head.join('').trimEnd() + '…';
}
