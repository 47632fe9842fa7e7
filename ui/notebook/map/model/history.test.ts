import { describe, expect, it } from 'vitest';
import { CanvasHistory, type HistoryEntry } from './history';

function entry(label: string, log: string[] = []): HistoryEntry {
  return {
    label,
    apply: async () => void log.push(`apply ${label}`),
    revert: async () => void log.push(`revert ${label}`),
  };
}

/** An entry whose apply waits until released. */
function pending(label: string) {
  let release!: () => void;
  const gate = new Promise<void>((resolve) => (release = resolve));
  return { entry: { label, apply: () => gate, revert: () => gate }, release };
}

describe('CanvasHistory', () => {
  it('keeps the last 100 entries', () => {
    const h = new CanvasHistory();
    for (let i = 1; i <= 101; i++) h.record(entry(String(i)));
    expect(h.undoStack).toHaveLength(100);
    expect(h.undoStack[0]!.label).toBe('2');
    expect(h.state).toEqual({ canUndo: true, canRedo: false, undoLabel: '101', redoLabel: null, busy: false });
  });

  it('undo moves to redo, redo back; recording after an undo empties redo', async () => {
    const log: string[] = [];
    const h = new CanvasHistory();
    await h.execute(entry('a', log));
    await h.execute(entry('b', log));
    expect(await h.undo()).toBe(true);
    expect(h.state).toMatchObject({ undoLabel: 'a', redoLabel: 'b' });
    expect(await h.redo()).toBe(true);
    expect(h.state).toMatchObject({ undoLabel: 'b', redoLabel: null });
    await h.undo();
    h.record(entry('c'));
    expect(h.state).toMatchObject({ canRedo: false, undoLabel: 'c' });
    expect(log).toEqual(['apply a', 'apply b', 'revert b', 'apply b', 'revert b']);
  });

  it('refuses everything while an action runs', async () => {
    const h = new CanvasHistory();
    h.record(entry('old'));
    const slow = pending('slow');
    const running = h.execute(slow.entry);
    expect(h.state.busy).toBe(true);
    expect(await h.undo()).toBe(false);
    expect(await h.redo()).toBe(false);
    expect(await h.execute(entry('other'))).toBe(false);
    expect(h.recordApplied(entry('applied'))).toBe(false);
    slow.release();
    expect(await running).toBe(true);
    expect(h.undoStack.map((e) => e.label)).toEqual(['old', 'slow']);
    expect(h.recordApplied(entry('applied'))).toBe(true);
  });

  it('an action in flight during clear is neither recorded nor moved', async () => {
    const h = new CanvasHistory();
    const slow = pending('stale');
    const running = h.execute(slow.entry);
    h.clear();
    slow.release();
    expect(await running).toBe(true);
    expect(h.state).toEqual({ canUndo: false, canRedo: false, undoLabel: null, redoLabel: null, busy: false });

    h.record(entry('kept'));
    const undoGate = pending('u');
    h.undoStack[0] = { ...h.undoStack[0]!, revert: undoGate.entry.revert };
    const undoing = h.undo();
    h.clear();
    h.record(entry('new'));
    undoGate.release();
    await undoing;
    expect(h.undoStack.map((e) => e.label)).toEqual(['new']);
    expect(h.redoStack).toEqual([]);
  });

  it('a failing action passes its error on, records nothing and leaves entries in place', async () => {
    const h = new CanvasHistory();
    const failing: HistoryEntry = { label: 'bad', apply: () => Promise.reject(new Error('no')), revert: () => Promise.reject(new Error('no')) };
    await expect(h.execute(failing)).rejects.toThrow('no');
    expect(h.state).toMatchObject({ canUndo: false, busy: false });
    h.record(failing);
    await expect(h.undo()).rejects.toThrow('no');
    expect(h.state).toMatchObject({ undoLabel: 'bad', canRedo: false, busy: false });
  });
});
