// Test support for the canvas's edit hooks: the map's commands as recording fakes, and an edit context
// whose history applies entries at once.
import { vi } from 'vitest';
import { makeCard } from '../../../testSupport/cards';
import type { Card } from '../../../shell/bridge/types';
import type { EditContext } from './useMapEdits';
import type { MapCommands } from './useMapCommands';

/** A promise settled from outside, to hold a command in flight. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

/** A command that answers at once, typed with the real command's argument. */
const answering = <K extends keyof MapCommands>() => vi.fn<(...args: Parameters<MapCommands[K]>) => Promise<void>>(async () => {});

/** Every map command as a mock that answers at once; `createExcerpt` and `createCardGroup` return new cards. */
export function fakeCommands() {
  let made = 0;
  const cmd = {
    createExcerpt: vi.fn(async (e: { displayTitle?: string | null }) => makeCard({ id: `new${++made}`, displayTitle: e.displayTitle ?? null })),
    updateCard: vi.fn(async () => makeCard({ id: 'updated' })),
    deleteCard: answering<'deleteCard'>(),
    restoreCard: answering<'restoreCard'>(),
    reparentCard: answering<'reparentCard'>(),
    setCardPosition: answering<'setCardPosition'>(),
    setCardCollapsed: answering<'setCardCollapsed'>(),
    setFrameSize: answering<'setFrameSize'>(),
    createCardGroup: vi.fn(async (g: Parameters<MapCommands['createCardGroup']>[0]) => makeCard({ id: `group${++made}`, displayTitle: g.title, isGroup: true })),
    setCardGroupActive: answering<'setCardGroupActive'>(),
    tidy: answering<'tidy'>(),
    addLink: answering<'addLink'>(),
    removeLink: answering<'removeLink'>(),
    createView: answering<'createView'>(),
    updateView: answering<'updateView'>(),
    deleteView: answering<'deleteView'>(),
  };
  return cmd;
}

export type FakeCommands = ReturnType<typeof fakeCommands>;

/** An edit context over `cards` with a history that applies entries at once. */
export function editContext(cmd: FakeCommands, cards: readonly Card[], fields: Partial<EditContext> = {}): EditContext {
  return {
    notebookId: 'nb',
    cards,
    links: [],
    nodes: [],
    selectedId: null,
    focusId: null,
    density: 'standard',
    cmd: cmd as unknown as MapCommands,
    execute: async (entry) => {
      await entry.apply();
      return true;
    },
    recordApplied: async () => true,
    select: vi.fn(),
    setFocus: vi.fn(),
    setEditing: vi.fn(),
    centreOn: vi.fn(),
    reveal: vi.fn(),
    ...fields,
  };
}
