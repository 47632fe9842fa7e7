import { splitSnippet } from '../model/snippet';

/** A search snippet with its "[mark]" pairs shown as highlights and everything else as text. */
export function SnippetText({ snippet, className }: { snippet: string; className?: string }) {
  return (
    <span className={className}>
      {splitSnippet(snippet).map((piece, i) =>
        piece.marked ? (
          <mark key={i} className="kit-snippet-mark">
            {piece.text}
          </mark>
        ) : (
          <span key={i}>{piece.text}</span>
        ),
      )}
    </span>
  );
}
