export const IDLE_CUTOFF_MS = 90_000;
export const FLUSH_PERIOD_MS = 60_000;
export const LISTENING_STRETCH_CAP_MS = 120_000;
export const PAGE_DWELL_MS = 4_000;
export const NOMINAL_EPUB_PAGES = 300;
export const POSITION_SAVE_DELAY_MS = 1_000;

export interface ReadingSlice {
  startedAt: number;
  endedAt: number;
  activeMs: number;
  pagesRead: number;
}

export interface ListeningSlice {
  startedAt: number;
  endedAt: number;
  listenedMs: number;
}

/** The page of a reading position: a PDF page, or the nominal page of an EPUB fraction. */
export function pageOfPosition(position: unknown): number | null {
  if (position === null || typeof position !== 'object') return null;
  const { page, fraction } = position as { page?: unknown; fraction?: unknown };
  if (typeof page === 'number' && Number.isFinite(page)) return page;
  if (typeof fraction === 'number' && Number.isFinite(fraction)) return Math.floor(fraction * NOMINAL_EPUB_PAGES);
  return null;
}

/** Active attention: input starts a stretch that ends 90 s after the last input. */
export class ActiveReadingClock {
  startedAt: number;
  private activeSince: number | null = null;
  private lastActivityAt: number;
  private activeMs = 0;
  private pagesRead = 0;
  private readonly pagesSeen = new Set<number>();
  private currentPage: number | null = null;
  private currentPageSince = 0;

  constructor(now: number) {
    this.startedAt = now;
    this.lastActivityAt = now;
  }

  pending(now: number): number {
    if (this.activeSince === null) return 0;
    return Math.max(0, Math.min(now, this.lastActivityAt + IDLE_CUTOFF_MS) - this.activeSince);
  }

  settle(now: number): void {
    if (this.activeSince === null) return;
    this.activeMs += this.pending(now);
    this.activeSince = now >= this.lastActivityAt + IDLE_CUTOFF_MS ? null : now;
  }

  touch(now: number): void {
    this.settle(now);
    this.activeSince ??= now;
    this.lastActivityAt = now;
  }

  pause(now: number): void {
    this.settle(now);
    this.activeSince = null;
  }

  visit(position: unknown, now: number): void {
    const page = pageOfPosition(position);
    if (page === null || page === this.currentPage) return;
    this.settlePage(now);
    this.currentPage = page;
    this.currentPageSince = now;
  }

  hasWork(now: number): boolean {
    return this.activeMs + this.pending(now) > 0 || this.pagesRead > 0;
  }

  drain(now: number): ReadingSlice | null {
    this.settle(now);
    this.settlePage(now);
    if (this.activeMs <= 0 && this.pagesRead <= 0) {
      this.startedAt = now;
      return null;
    }
    const slice = { startedAt: this.startedAt, endedAt: now, activeMs: Math.round(this.activeMs), pagesRead: this.pagesRead };
    this.startedAt = now;
    this.activeMs = 0;
    this.pagesRead = 0;
    return slice;
  }

  /** A page counts once per opening, after staying current for the dwell time. */
  private settlePage(now: number): void {
    if (this.currentPage === null || now - this.currentPageSince < PAGE_DWELL_MS || this.pagesSeen.has(this.currentPage)) return;
    this.pagesSeen.add(this.currentPage);
    this.pagesRead += 1;
  }
}

/** Read-aloud playback time; one unbroken stretch adds at most two flush periods at a time. */
export class ListeningClock {
  startedAt: number;
  private playingSince: number | null = null;
  private listenedMs = 0;

  constructor(now: number) {
    this.startedAt = now;
  }

  pending(now: number): number {
    if (this.playingSince === null) return 0;
    return Math.min(LISTENING_STRETCH_CAP_MS, Math.max(0, now - this.playingSince));
  }

  settle(now: number): void {
    if (this.playingSince === null) return;
    this.listenedMs += this.pending(now);
    this.playingSince = now;
  }

  play(now: number): void {
    this.settle(now);
    if (this.playingSince !== null) return;
    if (this.listenedMs <= 0) this.startedAt = now;
    this.playingSince = now;
  }

  pause(now: number): void {
    this.settle(now);
    this.playingSince = null;
  }

  hasWork(now: number): boolean {
    return this.listenedMs + this.pending(now) > 0;
  }

  drain(now: number): ListeningSlice | null {
    this.settle(now);
    if (this.listenedMs <= 0) {
      this.startedAt = now;
      return null;
    }
    const slice = { startedAt: this.startedAt, endedAt: now, listenedMs: Math.round(this.listenedMs) };
    this.startedAt = now;
    this.listenedMs = 0;
    return slice;
  }
}
