// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { afterFramesWhenIdle, quietPage } from './nextPaint';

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
  vi.stubGlobal('cancelAnimationFrame', (id: number) => frames.splice(id - 1, 1, () => {}));
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  frames = [];
});

describe('quietPage', () => {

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

describe('afterFramesWhenIdle', () => {
  // The page turns idle when the test says.
  let idle: IdleRequestCallback[] = [];
  const idleNow = () => {
    const due = idle;
    idle = [];
    due.forEach((callback) => callback({ didTimeout: false, timeRemaining: () => 10 }));
  };
  beforeEach(() => {
    vi.stubGlobal('requestIdleCallback', (callback: IdleRequestCallback) => idle.push(callback));
    vi.stubGlobal('cancelIdleCallback', (id: number) => idle.splice(id - 1, 1, () => {}));
  });
  afterEach(() => {
    idle = [];
  });

  it.each([0, 1, 2, 3])('with %i frames, runs only once that many have been painted and the page is then idle', async (count) => {
    const then = vi.fn();
    afterFramesWhenIdle(then, count);
    for (let painted = 0; painted < count; painted++) {
      idleNow();
      expect(then).not.toHaveBeenCalled();
      await frameAt(painted * 16);
    }
    expect(then).not.toHaveBeenCalled();
    idleNow();
    expect(then).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['before the first frame', 0],
    ['between the frames', 1],
    ['while waiting for the page to be idle', 2],
  ])('cancelled %s, never runs', async (_when, paintedFirst) => {
    const then = vi.fn();
    const cancel = afterFramesWhenIdle(then, 2);
    for (let painted = 0; painted < paintedFirst; painted++) await frameAt(painted * 16);
    cancel();
    for (let painted = paintedFirst; painted < 3; painted++) await frameAt(painted * 16);
    idleNow();
    await vi.advanceTimersByTimeAsync(1_000);
    expect(then).not.toHaveBeenCalled();
  });
});
