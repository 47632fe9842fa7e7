import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useRef } from 'react';
import { markDocumentOpenedInCache, recordReadingSlice, saveReadingPosition } from '../../shell/bridge/readingActivity';
import { ActiveReadingClock, FLUSH_PERIOD_MS, ListeningClock, POSITION_SAVE_DELAY_MS } from './clocks';

const INPUT_EVENTS = ['pointerdown', 'keydown', 'wheel', 'scroll'] as const;
const LISTENER_OPTIONS = { capture: true, passive: true } as const;

interface Clocks {
  reading: ActiveReadingClock;
  listening: ListeningClock;
}

/**
 * Measures reading and listening time and dwelled pages of the open document, sends them as
 * slices every minute and on close, and saves positions a second after the last one.
 * `listening` is true while read aloud plays. Returns the callback that takes every new reading position;
 * the position a reader opens at, which is stored already, is passed with `opening` and only counted.
 */
export function useReadingActivityTracker(
  documentId: string,
  notebookId: string,
  listening: boolean,
  now: () => number = Date.now,
): (position: object, opening?: boolean) => void {
  const qc = useQueryClient();
  const clocks = useRef<Clocks | null>(null);
  const playing = useRef(listening);
  const pendingPosition = useRef<{ documentId: string; notebookId: string; position: object } | null>(null);
  const positionTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const opened = useRef<string | null>(null);
  const clockNow = useRef(now);
  clockNow.current = now;

  // Opening context, once per (document, notebook) pair in this pane.
  useEffect(() => {
    const pair = `${documentId}\n${notebookId}`;
    if (documentId === '' || opened.current === pair) return;
    opened.current = pair;
    markDocumentOpenedInCache(qc, documentId, notebookId, clockNow.current()).catch(() =>
      console.warn('document open context save failed'),
    );
  }, [qc, documentId, notebookId]);

  // Clocks, listeners and the flush timer of one document.
  useEffect(() => {
    if (documentId === '') return;
    const at = () => clockNow.current();
    const current: Clocks = { reading: new ActiveReadingClock(at()), listening: new ListeningClock(at()) };
    clocks.current = current;
    const send = (slice: { startedAt: number; endedAt: number; activeMs?: number; listenedMs?: number; pagesRead?: number } | null) => {
      if (!slice) return;
      recordReadingSlice(qc, {
        documentId,
        startedAt: slice.startedAt,
        endedAt: slice.endedAt,
        activeMs: slice.activeMs ?? 0,
        listenedMs: slice.listenedMs ?? 0,
        pagesRead: slice.pagesRead ?? 0,
      }).catch(() => console.warn('reading activity save failed'));
    };
    const onInput = () => {
      if (!playing.current) current.reading.touch(at());
    };
    const onBlur = () => current.reading.pause(at());
    const onVisibility = () => {
      // Hidden may be the last the page does (the window closed, another page loaded): both
      // clocks' time goes now. Listening goes on counting while read aloud plays.
      if (document.visibilityState === 'hidden') {
        current.reading.pause(at());
        send(current.reading.drain(at()));
        send(current.listening.drain(at()));
      } else if (!playing.current) current.reading.touch(at());
    };
    for (const name of INPUT_EVENTS) window.addEventListener(name, onInput, LISTENER_OPTIONS);
    window.addEventListener('focus', onInput, LISTENER_OPTIONS);
    window.addEventListener('blur', onBlur);
    document.addEventListener('visibilitychange', onVisibility);
    if (playing.current) current.listening.play(at());
    else current.reading.touch(at());
    const timer = setInterval(() => {
      const t = at();
      if (current.reading.hasWork(t)) send(current.reading.drain(t));
      if (current.listening.hasWork(t)) send(current.listening.drain(t));
    }, FLUSH_PERIOD_MS);
    return () => {
      clearInterval(timer);
      for (const name of INPUT_EVENTS) window.removeEventListener(name, onInput, LISTENER_OPTIONS);
      window.removeEventListener('focus', onInput, LISTENER_OPTIONS);
      window.removeEventListener('blur', onBlur);
      document.removeEventListener('visibilitychange', onVisibility);
      const t = at();
      current.reading.pause(t);
      current.listening.pause(t);
      send(current.reading.drain(t));
      send(current.listening.drain(t));
      if (clocks.current === current) clocks.current = null;
    };
  }, [qc, documentId]);

  // Read aloud playing counts as listening, never as reading.
  useEffect(() => {
    playing.current = listening;
    const current = clocks.current;
    if (!current) return;
    const t = clockNow.current();
    if (listening) {
      current.reading.pause(t);
      current.listening.play(t);
    } else current.listening.pause(t);
  }, [listening, documentId]);

  const savePosition = useCallback(() => {
    positionTimer.current = null;
    const pending = pendingPosition.current;
    pendingPosition.current = null;
    if (!pending) return;
    saveReadingPosition(qc, pending.documentId, pending.notebookId, pending.position).catch(() =>
      console.warn('reading position save failed'),
    );
  }, [qc]);

  // A position still waiting is saved when the pane goes.
  useEffect(
    () => () => {
      if (positionTimer.current !== null) clearTimeout(positionTimer.current);
      savePosition();
    },
    [savePosition],
  );

  return useCallback(
    (position: object, opening = false) => {
      const current = clocks.current;
      const t = clockNow.current();
      if (current) {
        if (!playing.current) current.reading.touch(t);
        current.reading.visit(position, t);
      }
      if (opening) return;
      pendingPosition.current = { documentId, notebookId, position };
      if (positionTimer.current !== null) clearTimeout(positionTimer.current);
      positionTimer.current = setTimeout(savePosition, POSITION_SAVE_DELAY_MS);
    },
    [documentId, notebookId, savePosition],
  );
}
