import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Card } from '../../../shell/bridge/types';
import { makeCard } from '../../../testSupport/cards';
import type { DropBox } from '../model/edits';
import type { GeometryNode } from '../model/geometry';
import { useFocusScope } from './useFocusScope';
import { useCameraMoves, useFit, usePendingFit, useRevealCard } from './useMapCamera';

// The canvas's camera, as far as these hooks drive it.
const flow = { setViewport: vi.fn(async () => true), setCenter: vi.fn(async () => true), getZoom: () => 1, getViewport: () => ({ x: 0, y: 0, zoom: 1 }) };
vi.mock('@xyflow/react', async (original) => ({ ...(await original<typeof import('@xyflow/react')>()), useReactFlow: () => flow }));

let frames: FrameRequestCallback[] = [];
const runFrames = () => {
  const due = frames;
  frames = [];
  act(() => due.forEach((f) => f(0)));
};

beforeEach(() => {
  frames = [];
  vi.spyOn(window, 'requestAnimationFrame').mockImplementation((f) => frames.push(f));
  vi.stubGlobal(
    'ResizeObserver',
    class {
      observe() {}
      disconnect() {}
    },
  );
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  flow.setViewport.mockClear();
  flow.setCenter.mockClear();
});

function paneOf(width: number, height: number) {
  const el = document.createElement('div');
  el.getBoundingClientRect = () => ({ width, height }) as DOMRect;
  return { current: el };
}

const root = makeCard({ id: 'root' });
const branch = makeCard({ id: 'branch', parentCardId: 'root' });
const boxes: DropBox[] = [{ id: 'root', x: 0, y: 0, width: 248, height: 128 }];

/** The focus scope and the camera wired as the canvas wires them, over a scene that never changes. */
function setup({ cards = [root, branch] as Card[], lookup = new Map<string, GeometryNode>(), selected = null as string | null } = {}) {
  const pane = paneOf(800, 600);
  const boxesRef = { current: () => boxes };
  const scene = {};
  return renderHook(() => {
    const fits = usePendingFit();
    const scope = useFocusScope(cards, selected, () => {}, fits.request);
    const fit = useFit(pane, boxesRef);
    useCameraMoves({
      notebookId: 'nb',
      pane,
      boxes: boxesRef,
      fit,
      hasNodes: true,
      lookup,
      selectedCardId: selected,
      ownSelection: scope.ownSelection,
      pendingFit: fits,
      scene,
      allCards: cards,
      focusId: scope.liveFocus,
      cardSize: { width: 248, height: 128 },
      setZoom: () => {},
    });
    return { fits, scope, fit };
  });
}

/** A pane that reports its size as soon as it is observed. */
function reportPaneSize() {
  vi.stubGlobal(
    'ResizeObserver',
    class {
      constructor(private readonly report: ResizeObserverCallback) {}
      observe() {
        this.report([{ contentRect: { width: 800, height: 600 } } as ResizeObserverEntry], this as unknown as ResizeObserver);
      }
      disconnect() {}
    },
  );
}

/** The camera alone over a pane of 800 x 600, with how many times the map around it was drawn. */
function firstMoveHook(initialProps: { hasNodes: boolean }) {
  const pane = paneOf(800, 600);
  const fits = { pending: { current: null }, asked: 0, request: () => {} };
  let renders = 0;
  return renderHook(
    ({ hasNodes }: { hasNodes: boolean }) => {
      renders++;
      const fit = useFit(pane, { current: () => boxes });
      const input = { notebookId: 'nb', pane, boxes: { current: () => boxes }, fit, hasNodes, lookup: new Map<string, GeometryNode>() };
      const ownSelection = { current: null };
      const camera = useCameraMoves({ ...input, selectedCardId: null, ownSelection, pendingFit: fits, scene: null, allCards: [], focusId: null, cardSize: { width: 248, height: 128 }, setZoom: () => {} });
      return { ...camera, renders: () => renders };
    },
    { initialProps },
  );
}

describe('useCameraMoves', () => {
  it("says the first move is under way from its start until the canvas's move has ended", async () => {
    reportPaneSize();
    let ended = () => {};
    flow.setViewport.mockImplementationOnce(() => new Promise<boolean>((done) => (ended = () => done(true))));
    const hook = firstMoveHook({ hasNodes: true });
    expect(hook.result.current.moving.get()).toBe(false);
    act(() => hook.result.current.onInit());
    expect(hook.result.current.moving.get()).toBe(true);
    runFrames();
    expect(flow.setViewport).toHaveBeenCalledTimes(1);
    expect(hook.result.current.moving.get()).toBe(true);
    await act(async () => ended());
    expect(hook.result.current.moving.get()).toBe(false);
  });

  it.each([
    { name: 'the canvas is ready before the nodes come', readyFirst: true },
    { name: 'the nodes come before the canvas is ready', readyFirst: false },
  ])('makes the first move once, when $name, and draws the map again neither for its start nor its end', async ({ readyFirst }) => {
    reportPaneSize();
    let ended = () => {};
    flow.setViewport.mockImplementationOnce(() => new Promise<boolean>((done) => (ended = () => done(true))));
    const hook = firstMoveHook({ hasNodes: !readyFirst });
    if (readyFirst) {
      act(() => hook.result.current.onInit());
      hook.rerender({ hasNodes: true });
    } else act(() => hook.result.current.onInit());
    const drawn = hook.result.current.renders();
    runFrames();
    expect(flow.setViewport).toHaveBeenCalledTimes(1);
    expect(hook.result.current.moving.get()).toBe(true);
    await act(async () => ended());
    expect(hook.result.current.moving.get()).toBe(false);
    expect(hook.result.current.renders()).toBe(drawn);
    hook.rerender({ hasNodes: true });
    runFrames();
    expect(flow.setViewport).toHaveBeenCalledTimes(1);
  });

  it('"Fit cards to view" moves the camera on the next frame, not at once', () => {
    const hook = setup();
    act(() => hook.result.current.fit.fitAll());
    expect(flow.setViewport).not.toHaveBeenCalled();
    runFrames();
    expect(flow.setViewport).toHaveBeenCalledTimes(1);
  });

  it.each([
    { name: 'entering the scope already shown', ask: (h: ReturnType<typeof setup>) => h.result.current.scope.focusBranch('branch') },
    { name: 'a tidy with no manual position to clear', ask: (h: ReturnType<typeof setup>) => h.result.current.fits.request('tidy') },
  ])('a fit asked for by $name settles at once, not at some later change', ({ ask }) => {
    const hook = setup();
    act(() => hook.result.current.scope.focusBranch('branch'));
    runFrames();
    flow.setViewport.mockClear();
    act(() => ask(hook));
    runFrames();
    expect(flow.setViewport).toHaveBeenCalledTimes(1);
    expect(hook.result.current.fits.pending.current).toBeNull();
  });

  it('a tidy waits while a card in scope still has a manual position', () => {
    const hook = setup({ cards: [root, makeCard({ id: 'pinned', posX: 4, posY: 5 })] });
    act(() => hook.result.current.fits.request('tidy'));
    runFrames();
    expect(flow.setViewport).not.toHaveBeenCalled();
    expect(hook.result.current.fits.pending.current).toBe('tidy');
  });

  it("centres a card selected elsewhere on its box, an unmeasured node counting as the density's size", () => {
    const lookup = new Map<string, GeometryNode>([
      ['frame', { id: 'frame', type: 'frame', position: { x: 1000, y: 500 } }],
      ['branch', { id: 'branch', type: 'card', parentId: 'frame', position: { x: 18, y: 30 } }],
    ]);
    setup({ lookup, selected: 'branch' });
    expect(flow.setCenter).toHaveBeenCalledExactlyOnceWith(1018 + 124, 530 + 64, expect.anything());
  });
});

describe('useRevealCard', () => {
  it('brings a new card into view once its node is drawn, once', () => {
    const bring = vi.fn();
    const node: GeometryNode = { id: 'new1', position: { x: 5, y: 6 } };
    const hook = renderHook(({ lookup }) => useRevealCard(lookup, bring), { initialProps: { lookup: new Map<string, GeometryNode>() } });
    act(() => hook.result.current('new1'));
    expect(bring).not.toHaveBeenCalled();
    hook.rerender({ lookup: new Map([['new1', node]]) });
    hook.rerender({ lookup: new Map([['new1', node]]) });
    expect(bring).toHaveBeenCalledExactlyOnceWith(node);
  });
});
