import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { notebookKeys } from '../../../shell/bridge/keys';
import type { Card } from '../../../shell/bridge/types';
import { makeCard } from '../../../testSupport/cards';
import { bodyText } from '../../../testSupport/requestBody';
import { deferred } from './editsHarness';
import { useMapCommands } from './useMapCommands';

afterEach(() => vi.unstubAllGlobals());

describe('useMapCommands', () => {
  // The core answers each command once `release` is called with its status and body.
  function setup() {
    const answers: Array<ReturnType<typeof deferred<{ status: number; body: string }>>> = [];
    const sent: string[] = [];
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      sent.push(`${url.replace(/^\/(ipc\/)?/, '')} ${await bodyText(init.body)}`);
      const answer = deferred<{ status: number; body: string }>();
      answers.push(answer);
      const { status, body } = await answer.promise;
      return new Response(body, { status, headers: { 'Content-Type': 'application/json' } });
    });
    const qc = new QueryClient({ defaultOptions: { queries: { retry: false, staleTime: Infinity } } });
    const cards: Card[] = [makeCard({ id: 'a', posX: 0, posY: 0 }), makeCard({ id: 'b', posX: 5, posY: 5 })];
    qc.setQueryData(notebookKeys.cards('nb'), cards);
    const renders = { count: 0 };
    const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={qc}>{children}</QueryClientProvider>;
    const hook = renderHook(
      () => {
        renders.count += 1;
        return useMapCommands('nb');
      },
      { wrapper },
    );
    return { hook, qc, cards, answers, sent, renders };
  }

  it('a command patches the list and settles without drawing the map that sent it again', async () => {
    const { hook, qc, cards, answers, sent, renders } = setup();
    const before = renders.count;
    let saved!: Promise<unknown>;
    act(() => {
      saved = hook.result.current.setCardPosition({ id: 'a', x: 40, y: 30 });
    });
    await vi.waitFor(() => expect(answers).toHaveLength(1));
    const patched = qc.getQueryData<Card[]>(notebookKeys.cards('nb'))!;
    expect(patched[0]).toMatchObject({ id: 'a', posX: 40, posY: 30 });
    expect(patched[1]).toBe(cards[1]);
    await act(async () => {
      answers[0]!.resolve({ status: 200, body: 'null' });
      await saved;
    });
    expect(sent).toEqual(['set_card_position {"id":"a","x":40,"y":30}']);
    expect(renders.count).toBe(before);
  });

  it('a failed command rejects with the core text and puts the list back', async () => {
    const { hook, qc, cards, answers } = setup();
    let saved!: Promise<unknown>;
    act(() => {
      saved = hook.result.current.setCardPosition({ id: 'a', x: 40, y: 30 });
    });
    const failure = saved.catch((e: unknown) => e);
    await vi.waitFor(() => expect(answers).toHaveLength(1));
    expect(qc.getQueryData<Card[]>(notebookKeys.cards('nb'))![0]).toMatchObject({ posX: 40 });
    answers[0]!.resolve({ status: 400, body: JSON.stringify('not found: card a') });
    expect(String(await failure)).toContain('not found: card a');
    expect(qc.getQueryData<Card[]>(notebookKeys.cards('nb'))).toEqual(cards);
  });
});
