import { useEffect, useRef } from 'react';
import { isEditableTarget, readerEvents } from '../model/events';
import type { ReadAloud } from './useReadAloud';

export interface ReadAloudKeyActions {
  /** Alt+P while idle. */
  start: () => void;
  /** Digits 1 to 5 while reading: the marker colour index 0..4. */
  mark?: (index: number) => void;
}

/** Which action a key asks for, given whether reading runs; null: not a read-aloud key. */
export function readAloudKeyAction(
  event: Pick<KeyboardEvent, 'key' | 'code' | 'altKey' | 'ctrlKey' | 'metaKey' | 'shiftKey'>,
  reading: boolean,
  canMark: boolean,
): 'toggle' | 'start' | 'prev' | 'next' | 'stop' | { mark: number } | null {
  const { altKey, ctrlKey, metaKey, shiftKey } = event;
  if (event.key === ' ' && reading && !altKey && !ctrlKey && !metaKey && !shiftKey) return 'toggle';
  if (altKey && !ctrlKey && !metaKey) {
    if (event.code === 'KeyP') return reading ? 'toggle' : 'start';
    if (event.code === 'Comma') return 'prev';
    if (event.code === 'Period') return 'next';
  }
  if (event.key === 'Escape' && reading) return 'stop';
  if (canMark && reading && !altKey && !ctrlKey && !metaKey && /^[1-5]$/.test(event.key)) return { mark: Number(event.key) - 1 };
  return null;
}

/** The read-aloud keys on the window, ahead of other handlers, while read aloud is supported. */
export function useReadAloudKeys(readAloud: ReadAloud, actions: ReadAloudKeyActions) {
  const latest = useRef({ readAloud, actions });
  useEffect(() => {
    latest.current = { readAloud, actions };
  });
  const supported = readAloud.supported;
  useEffect(() => {
    if (!supported) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || isEditableTarget(event.target)) return;
      const { readAloud: ra, actions: act } = latest.current;
      const action = readAloudKeyAction(event, ra.status !== 'idle', act.mark !== undefined);
      if (action === null) return;
      event.preventDefault();
      if (action === 'toggle') {
        event.stopImmediatePropagation();
        if (!event.repeat || event.key !== ' ') ra.toggle();
      } else if (action === 'start') act.start();
      else if (action === 'prev') ra.prev();
      else if (action === 'next') ra.next();
      else if (action === 'stop') ra.stop();
      else act.mark?.(action.mark);
    };
    const onSpace = () => {
      const { readAloud: ra } = latest.current;
      if (ra.status !== 'idle') ra.toggle();
    };
    window.addEventListener('keydown', onKey, true);
    window.addEventListener(readerEvents.ttsSpace, onSpace);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener(readerEvents.ttsSpace, onSpace);
    };
  }, [supported]);
}
