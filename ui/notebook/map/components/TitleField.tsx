import { type KeyboardEvent, useEffect, useRef, useState } from 'react';
import type { Card } from '../../../shell/bridge/types';
import { CommitGuard, commitModeForKey } from '../model/nodeContent';
import type { CommitMode } from '../model/scene';

interface TitleFieldProps {
  card: Card;
  rows: number;
  onCommit: (card: Card, text: string, mode: CommitMode) => void;
}

/** The in-place title field of a card node. Its keys, clicks and drags stay out of the canvas. */
export function TitleField({ card, rows, onCommit }: TitleFieldProps) {
  const [text, setText] = useState(card.displayTitle ?? '');
  const field = useRef<HTMLTextAreaElement>(null);
  const guard = useRef(new CommitGuard());

  useEffect(() => {
    setText(card.displayTitle ?? '');
    guard.current.reset();
    // The canvas shows a new node only once it is measured; until then focus does not take.
    let frame = 0;
    let tries = 0;
    const focus = () => {
      const el = field.current;
      if (!el) return;
      el.focus();
      el.select();
      if (el.ownerDocument.activeElement !== el && ++tries < 30) frame = requestAnimationFrame(focus);
    };
    frame = requestAnimationFrame(focus);
    return () => cancelAnimationFrame(frame);
  }, [card.displayTitle]);

  const commit = (mode: CommitMode) => {
    if (!guard.current.admit(mode)) return;
    // Outdent keeps the card in editing: what follows is a new edit of the moved card.
    if (mode === 'outdent') guard.current.reset();
    onCommit(card, field.current?.value ?? text, mode);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    event.stopPropagation();
    // An Enter (or Tab) that confirms an input method's composition belongs to the composition.
    if (event.nativeEvent.isComposing) return;
    const mode = commitModeForKey(event.key, event.shiftKey);
    if (mode === null) return;
    event.preventDefault();
    commit(mode);
  };

  return (
    <textarea
      ref={field}
      className="map-card-title-field nodrag nopan nowheel"
      aria-label="Card title"
      placeholder="Card title… ↵ sibling · ⇥ child"
      maxLength={160}
      rows={rows}
      value={text}
      onChange={(e) => setText(e.target.value)}
      onKeyDown={onKeyDown}
      onKeyUp={(e) => e.stopPropagation()}
      onClick={(e) => e.stopPropagation()}
      onPointerDown={(e) => e.stopPropagation()}
      onBlur={(event) => {
        // Focus taken by the field's own node (the canvas focusing a selected node) is given back.
        const to = event.relatedTarget;
        if (to instanceof Element && to.contains(event.currentTarget)) {
          event.currentTarget.focus();
          return;
        }
        commit('none');
      }}
    />
  );
}
