/**
 * Books whose metadata pass failed in this session, with the reason, so their cards can say so.
 * A later pass that reads the book clears its mark.
 */
export class UnreadableBooks {
  private readonly reasons = new Map<string, string>();
  private readonly listeners = new Set<() => void>();

  reason(id: string): string | undefined {
    return this.reasons.get(id);
  }

  mark(id: string, failure: string | null) {
    if ((failure ?? undefined) === this.reasons.get(id)) return;
    if (failure === null) this.reasons.delete(id);
    else this.reasons.set(id, failure);
    this.listeners.forEach((listener) => listener());
  }

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };
}

export const unreadableBooks = new UnreadableBooks();
