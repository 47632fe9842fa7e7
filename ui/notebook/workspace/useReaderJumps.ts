import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { Card } from '../../shell/bridge/types';
import { jumpDelayMs, jumpState, pendingJump, type PendingJump } from '../model/workspace';
import type { CardJump, PageJump } from '../../reader/readerPaneProps';

export type JumpTarget = { kind: 'card'; card: Card } | { kind: 'page'; page: number };

interface Registration {
  documentId: string;
  card: CardJump | null;
  page: PageJump | null;
}

export interface ReaderJumps {
  register: (documentId: string, jump: { card: CardJump } | { page: PageJump }) => void;
  unregister: (documentId: string) => void;
  /** Jumps in the document's reader: at once, or after the delay once that reader registered. */
  request: (documentId: string, target: JumpTarget, delayed: boolean) => void;
}

/**
 * The jump functions the active reader registers and the one jump waiting for them. A jump asked
 * during a document switch waits until the new reader registered; an unmounted reader's functions
 * are forgotten, and a jump for a document that is no longer active is dropped.
 */
export function useReaderJumps(activeDocumentId: string | null): ReaderJumps {
  const registration = useRef<Registration | null>(null);
  const [registered, setRegistered] = useState(0);
  const [pending, setPending] = useState<PendingJump<JumpTarget> | null>(null);
  const [tick, setTick] = useState(0);

  const register = useCallback<ReaderJumps['register']>((documentId, jump) => {
    const current: Registration =
      registration.current?.documentId === documentId ? registration.current : { documentId, card: null, page: null };
    registration.current = { ...current, ...jump };
    setRegistered((n) => n + 1);
  }, []);
  const unregister = useCallback((documentId: string) => {
    if (registration.current?.documentId === documentId) registration.current = null;
  }, []);
  const request = useCallback<ReaderJumps['request']>((documentId, target, delayed) => {
    setPending(pendingJump(documentId, target, Date.now(), delayed ? jumpDelayMs : 0));
  }, []);

  useEffect(() => {
    if (pending === null) return;
    if (pending.documentId !== activeDocumentId) {
      setPending(null);
      return;
    }
    const reader = registration.current;
    const ready = reader !== null && (pending.target.kind === 'card' ? reader.card : reader.page) !== null;
    const state = jumpState(pending, ready ? reader.documentId : null, Date.now());
    if (state.kind === 'wait') {
      const timer = setTimeout(() => setTick((n) => n + 1), state.ms);
      return () => clearTimeout(timer);
    }
    if (state.kind === 'reader' || reader === null) return;
    setPending(null);
    if (pending.target.kind === 'card') reader.card?.(pending.target.card);
    else reader.page?.(pending.target.page);
  }, [pending, activeDocumentId, registered, tick]);

  return useMemo(() => ({ register, unregister, request }), [register, unregister, request]);
}
