import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { quietTime } from './quietTime';

describe('quietTime', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  // However long the frames between asking and landing take, the quiet holds until the landing
  // and `minMs` after it.
  it.each([
    { name: 'a landing in the next frame', landsAfter: 16 },
    { name: 'a landing a busy second later', landsAfter: 900 },
  ])('$name keeps the quiet until 250 ms after it', ({ landsAfter }) => {
    const q = quietTime(250);
    expect(q.quiet).toBe(false);
    q.hush();
    vi.advanceTimersByTime(landsAfter);
    expect(q.quiet).toBe(true);
    q.landed();
    vi.advanceTimersByTime(249);
    expect(q.quiet).toBe(true);
    vi.advanceTimersByTime(1);
    expect(q.quiet).toBe(false);
  });

  it('a second jump asked before the first quiet ends starts the quiet again', () => {
    const q = quietTime(250);
    q.hush();
    q.landed();
    vi.advanceTimersByTime(200);
    q.hush();
    vi.advanceTimersByTime(400);
    expect(q.quiet).toBe(true);
    q.landed();
    vi.advanceTimersByTime(250);
    expect(q.quiet).toBe(false);
  });

  it('ends at once when disposed', () => {
    const q = quietTime(250);
    q.hush();
    q.dispose();
    expect(q.quiet).toBe(false);
    q.hush();
    q.landed();
    q.dispose();
    expect(q.quiet).toBe(false);
  });
});
