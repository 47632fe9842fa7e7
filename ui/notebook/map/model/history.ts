export interface HistoryEntry {
  label: string;
  apply: () => Promise<void>;
  revert: () => Promise<void>;
}

export interface HistoryState {
  canUndo: boolean;
  canRedo: boolean;
  undoLabel: string | null;
  redoLabel: string | null;
  busy: boolean;
}

/**
 * The map's undo and redo history: one action at a time. `revision` grows on `clear`, so an action still
 * in flight from before (another notebook) is neither recorded nor moved when it completes. Listeners
 * hear every change of the state, also of an action that ends after the canvas that started it is gone.
 */
export class CanvasHistory {
  readonly limit: number;
  undoStack: HistoryEntry[] = [];
  redoStack: HistoryEntry[] = [];
  running = false;
  revision = 0;
  private readonly listeners = new Set<() => void>();

  constructor(limit = 100) {
    this.limit = limit;
  }

  get state(): HistoryState {
    return {
      canUndo: this.undoStack.length > 0,
      canRedo: this.redoStack.length > 0,
      undoLabel: this.undoStack.at(-1)?.label ?? null,
      redoLabel: this.redoStack.at(-1)?.label ?? null,
      busy: this.running,
    };
  }

  /** Calls `listener` after every change of the state; answers the call that stops it. */
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  record(entry: HistoryEntry): void {
    this.undoStack.push(entry);
    if (this.undoStack.length > this.limit) this.undoStack.shift();
    this.redoStack = [];
    this.changed();
  }

  /** Records an action the caller has already carried out; refused while another one runs. */
  recordApplied(entry: HistoryEntry): boolean {
    if (this.running) return false;
    this.record(entry);
    return true;
  }

  /** Applies and records the entry. An error from `apply` passes to the caller and nothing is recorded. */
  async execute(entry: HistoryEntry): Promise<boolean> {
    return this.run(entry.apply, () => this.record(entry));
  }

  async undo(): Promise<boolean> {
    const entry = this.undoStack.at(-1);
    if (!entry) return false;
    return this.run(entry.revert, () => this.move(entry, this.undoStack, this.redoStack));
  }

  async redo(): Promise<boolean> {
    const entry = this.redoStack.at(-1);
    if (!entry) return false;
    return this.run(entry.apply, () => this.move(entry, this.redoStack, this.undoStack));
  }

  clear(): void {
    this.revision += 1;
    this.undoStack = [];
    this.redoStack = [];
    this.changed();
  }

  private changed() {
    for (const listener of this.listeners) listener();
  }

  private move(entry: HistoryEntry, from: HistoryEntry[], to: HistoryEntry[]) {
    if (from.at(-1) === entry) from.pop();
    to.push(entry);
  }

  private async run(action: () => Promise<void>, done: () => void): Promise<boolean> {
    if (this.running) return false;
    this.running = true;
    this.changed();
    const revision = this.revision;
    try {
      await action();
      if (this.revision === revision) done();
      return true;
    } finally {
      this.running = false;
      this.changed();
    }
  }
}
