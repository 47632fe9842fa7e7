export interface SnippetPiece {
  text: string;
  marked: boolean;
}

/**
 * Splits a search snippet at its "[mark]" and "[/mark]" markers. The text itself is never read as
 * markup; an unclosed "[mark]" marks the rest and a stray "[/mark]" is dropped.
 */
export function splitSnippet(snippet: string): SnippetPiece[] {
  const pieces: SnippetPiece[] = [];
  let marked = false;
  for (const part of snippet.split(/(\[\/?mark\])/)) {
    if (part === '[mark]') marked = true;
    else if (part === '[/mark]') marked = false;
    else if (part !== '') {
      const last = pieces[pieces.length - 1];
      if (last && last.marked === marked) last.text += part;
      else pieces.push({ text: part, marked });
    }
  }
  return pieces;
}
