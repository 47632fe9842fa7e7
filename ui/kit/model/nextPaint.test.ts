// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { quietPage } from './nextPaint';

describe('quietPage', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance'] });
  });
  afterEach(() => vi.useRealTimers());

  const watch = (promise: Promise<void>) => {
    const state = { done: false };
    void promise.then(() => (state.done = true));
    return state;
  };

  it('resolves once a timer set after a painted frame fires on time', async () => {
    const quiet = watch(quietPage(50, 1_000));
    await vi.advanceTimersByTimeAsync(20);
    expect(quiet.done).toBe(false);
    await vi.advanceTimersByTimeAsync(60);
    expect(quiet.done).toBe(true);
  });

  it('waits for another frame when a long task held the timer back, and gives up at the limit', async () => {
    // Every timer comes 200 ms late, as behind a long task.
    const late = vi.spyOn(performance, 'now');
    let lag = 0;
    const clock = late.getMockImplementation() ?? (() => Date.now());
    late.mockImplementation(() => clock() + lag);
    const quiet = watch(quietPage(50, 1_000));
    for (let i = 0; i < 3; i++) {
      await vi.advanceTimersByTimeAsync(20);
      lag += 200;
      await vi.advanceTimersByTimeAsync(60);
      expect(quiet.done).toBe(false);
    }
    await vi.advanceTimersByTimeAsync(20);
    lag += 200;
    await vi.advanceTimersByTimeAsync(60);
    expect(quiet.done).toBe(true);
  });
});
