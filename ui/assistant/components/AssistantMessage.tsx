import { memo, useState } from 'react';
import { InfoIcon } from '../../kit/components/icons';
import { MarkdownView } from '../../kit/components/MarkdownView';
import type { ChatMessage } from '../../shell/bridge/types';
import { citationSegments, citationTitle, highestIndex, isUncitedAnswer, passagesToggleLabel } from '../model/citations';
import { type CitationJump, CitationChip } from './CitationChip';

interface Props {
  message: ChatMessage;
  /** "Sources only": the answer may use nothing but the passages. */
  strict: boolean;
  onJump: CitationJump;
}

/** A stored answer with its citation chips, its note and the list of cited passages. */
export const AssistantMessage = memo(function AssistantMessage({ message, strict, onJump }: Props) {
  const [open, setOpen] = useState(false);
  const { content, citations } = message;
  // An answer stopped before its first word is stored empty; there is nothing to show.
  if (content.trim() === '' && citations.length === 0) return null;
  const highest = highestIndex(citations);
  const decorate = (text: string, key: string) =>
    citationSegments(text, highest).map((segment, n) => {
      if (segment.type === 'text') return segment.text;
      const citation = citations.find((c) => c.index === segment.index);
      return citation ? <CitationChip key={`${key}c${n}`} citation={citation} onJump={onJump} /> : null;
    });
  const note = isUncitedAnswer(content, highest)
    ? 'Nothing in this book supports this — treat it as the model talking.'
    : strict
      ? null
      : "Sentences without a citation are the model's own, not your sources'.";

  return (
    <div className="assistant-message assistant-answer" data-message-id={message.id}>
      <MarkdownView source={content} decorate={decorate} />
      {note && (
        <p className="assistant-note">
          <InfoIcon aria-hidden="true" />
          {note}
        </p>
      )}
      {citations.length > 0 && (
        <div className="assistant-passages">
          <button type="button" className="assistant-toggle" aria-expanded={open} onClick={() => setOpen(!open)}>
            {passagesToggleLabel(open, citations.length)}
          </button>
          {open && (
            <ul className="assistant-passage-list">
              {citations.map((c) => (
                <li key={c.index}>
                  <button type="button" className="assistant-passage" onClick={() => onJump(c)}>
                    <span className="assistant-passage-title">
                      [{c.index}] {citationTitle(c)}
                    </span>
                    <span className="assistant-passage-text">{c.text}</span>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
    </div>
  );
});
