import { useState } from 'react';
import { Button } from '../../kit/components/Button';

interface Props {
  streaming: boolean;
  /** Resolves true when the question was taken; the box is then cleared. */
  onAsk: (question: string) => Promise<boolean>;
  onStop: () => void;
}

/** The question box; what is typed stays here, so typing re-renders nothing else. */
export function QuestionBox({ streaming, onAsk, onStop }: Props) {
  const [text, setText] = useState('');
  const submit = async () => {
    if (await onAsk(text.trim())) setText('');
  };
  return (
    <form
      className="assistant-question-box"
      onSubmit={(event) => {
        event.preventDefault();
        void submit();
      }}
    >
      <textarea
        rows={2}
        className="assistant-input"
        aria-label="Question"
        placeholder="Ask your sources…"
        value={text}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={(event) => {
          if (event.key !== 'Enter' || event.shiftKey || event.nativeEvent.isComposing) return;
          event.preventDefault();
          void submit();
        }}
      />
      {streaming ? (
        <Button type="button" variant="outline" onClick={onStop}>
          Stop
        </Button>
      ) : (
        <Button type="submit" disabled={text.trim() === ''}>
          Ask
        </Button>
      )}
    </form>
  );
}
