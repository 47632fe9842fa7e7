// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { quietPage } from './nextPaint';

describe('quietPage', () => {
  // Frames come when the test says, at the times it gives.
  let frames: FrameRequestCallback[] = [];
  const frameAt = async (time: number) => {
    const due = frames;
    frames = [];
    due.forEach((callback) => callback(time));
    await vi.advanceTimersByTimeAsync(1);
  };
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback));
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
    frames = [];
  });

  const watch = (promise: Promise<void>) => {
    const state = { done: false };
    void promise.then(() => (state.done = true));
    return state;
  };

  it('waits through frames far apart and resolves at two painted frames close together', async () => {
    const quiet = watch(quietPage(50, 1_000));
    await frameAt(0);
    await frameAt(200);
    await frameAt(400);
    expect(quiet.done).toBe(false);
    await frameAt(430);
    expect(quiet.done).toBe(true);
  });

  it('gives up waiting at the limit when frames never come close together', async () => {
    const quiet = watch(quietPage(50, 1_000));
    for (let time = 0; time < 900; time += 300) {
      await frameAt(time);
      await vi.advanceTimersByTimeAsync(300);
    }
    expect(quiet.done).toBe(false);
    await frameAt(900);
    await vi.advanceTimersByTimeAsync(300);
    await frameAt(1_200);
    expect(quiet.done).toBe(true);
  });
});
