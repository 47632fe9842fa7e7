import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { epubPosition } from '../../books/anchor';
import { documentKeys, notebookKeys } from '../../shell/bridge/keys';
import type { Document } from '../../shell/bridge/types';
import { fakeIpcFetch, type SentCall } from '../../testSupport/fakeIpc';
import { useReadingActivityTracker } from './useReadingActivityTracker';

const ok = () => ({ status: 200, value: null });

function setup() {
  const sent: SentCall[] = [];
  vi.stubGlobal('fetch', fakeIpcFetch(sent, { mark_document_opened: () => ({ status: 200, value: 1 }), record_reading_session: ok, update_reading_position: ok, list_documents: () => ({ status: 200, value: [] }) }));
  const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const doc = { id: 'd1', readingPosition: null, lastOpenedAt: null } as unknown as Document;
  qc.setQueryData(documentKeys.all, [doc]);
  qc.setQueryData(notebookKeys.documents('n1'), [doc]);
  const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={qc}>{children}</QueryClientProvider>;
  const hook = renderHook(({ listening }: { listening: boolean }) => useReadingActivityTracker('d1', 'n1', listening, () => Date.now()), {
    wrapper,
    initialProps: { listening: false },
  });
  const calls = (command: string) => sent.filter((c) => c.command === command).map((c) => c.args);
  return { qc, hook, calls };
}

const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('useReadingActivityTracker', () => {
  it('records the opening and saves only the last of quick positions, a second after they stop', async () => {
    const { qc, hook, calls } = setup();
    await advance(0);
    expect(calls('mark_document_opened')).toEqual([{ id: 'd1', notebookId: 'n1' }]);
    for (const page of [1, 2, 3]) {
      act(() => hook.result.current({ kind: 'pdf', page }));
      await advance(300);
    }
    expect(calls('update_reading_position')).toEqual([]);
    await advance(1000);
    expect(calls('update_reading_position')).toEqual([{ id: 'd1', notebookId: 'n1', anchor: '{"kind":"pdf","page":3}' }]);
    for (const key of [documentKeys.all, notebookKeys.documents('n1')]) {
      expect(qc.getQueryData<Document[]>(key)?.[0]?.readingPosition).toBe('{"kind":"pdf","page":3}');
    }
  });

  it('saves a waiting position and sends the slice when the pane closes', async () => {
    const { hook, calls } = setup();
    act(() => hook.result.current({ kind: 'pdf', page: 4 }));
    await advance(500);
    hook.unmount();
    await advance(0);
    expect(calls('update_reading_position').map((a) => a.anchor)).toEqual(['{"kind":"pdf","page":4}']);
    expect(calls('record_reading_session')).toEqual([
      { documentId: 'd1', startedAt: 1_000_000, endedAt: 1_000_500, activeMs: 500, listenedMs: 0, pagesRead: 0 },
    ]);
  });

  it('sends 90 s of reading in minute slices for one scroll and ten untouched minutes', async () => {
    const { calls } = setup();
    await advance(10 * 60_000);
    const slices = calls('record_reading_session');
    expect(slices.map((s) => s.activeMs)).toEqual([60_000, 30_000]);
    expect(slices.every((s) => s.listenedMs === 0)).toBe(true);
  });

  it('counts playback as listening and keyboard use during it as nothing', async () => {
    const { hook, calls } = setup();
    hook.rerender({ listening: true });
    for (let i = 0; i < 5; i += 1) {
      await advance(30_000);
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }));
      await advance(30_000);
    }
    const slices = calls('record_reading_session');
    const listening = slices.filter((s) => (s.listenedMs as number) > 0);
    expect(listening.map((s) => s.listenedMs)).toEqual([60_000, 60_000, 60_000, 60_000, 60_000]);
    expect(listening.every((s) => s.activeMs === 0 && s.pagesRead === 0)).toBe(true);
    expect(slices.filter((s) => (s.activeMs as number) > 0)).toEqual([]);
  });

  // Each visit is a position and how long it stays current; a page counts after 4 s, once.
  it.each([
    ['the PDF pages dwelled on', [[{ kind: 'pdf', page: 1, offset: 0 }, 5000], [{ kind: 'pdf', page: 2, offset: 0.4 }, 1000], [{ kind: 'pdf', page: 3, offset: 0 }, 4500], [{ kind: 'pdf', page: 1, offset: 0.2 }, 6000]], 2],
    ['the nominal EPUB pages dwelled on', [[epubPosition('epubcfi(/6/4)', 0.1), 4000], [epubPosition('epubcfi(/6/4!/4/2)', 0.1005), 4000], [epubPosition('epubcfi(/6/6)', 0.2), 3000]], 1],
    ['no page for positions without one', [[{ kind: 'pdf' }, 5000], [{ cfi: 'x' }, 5000]], 0],
  ] as const)('counts %s and sends them with the slice on close', async (_, visits, pages) => {
    const { hook, calls } = setup();
    for (const [position, stay] of visits) {
      act(() => hook.result.current(position));
      await advance(stay);
    }
    hook.unmount();
    await advance(0);
    const slices = calls('record_reading_session');
    expect(slices.reduce((sum, s) => sum + (s.pagesRead as number), 0)).toBe(pages);
    expect(slices.reduce((sum, s) => sum + (s.activeMs as number), 0)).toBe(visits.reduce((sum, [, stay]) => sum + stay, 0));
  });

  it('counts the page a reader opens at without saving that stored position again', async () => {
    const { hook, calls } = setup();
    act(() => hook.result.current({ kind: 'pdf', page: 7, offset: 0.5 }, true));
    await advance(5000);
    hook.unmount();
    await advance(0);
    expect(calls('record_reading_session').map((s) => s.pagesRead)).toEqual([1]);
    expect(calls('update_reading_position')).toEqual([]);
  });

  it.each([
    ['reading', false, { activeMs: 20_000, listenedMs: 0 }],
    ['listening', true, { activeMs: 0, listenedMs: 20_000 }],
  ])('sends the %s slice at once when the page is hidden', async (_, listening, want) => {
    const { hook, calls } = setup();
    hook.rerender({ listening });
    await advance(20_000);
    Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
    await advance(0);
    Object.defineProperty(document, 'visibilityState', { value: 'visible', configurable: true });
    const slices = calls('record_reading_session');
    expect(slices.map((s) => ({ activeMs: s.activeMs, listenedMs: s.listenedMs })).filter((s) => s.activeMs || s.listenedMs)).toEqual([want]);
  });
});
