import { describe, expect, it } from 'vitest';
import { ActiveReadingClock, ListeningClock, pageOfPosition } from './clocks';

const S = 1000;

describe('ActiveReadingClock', () => {
  it('counts 90 s after a single input, however long the window stays untouched', () => {
    const clock = new ActiveReadingClock(0);
    clock.touch(0);
    const slices = [60, 120, 180, 600].map((t) => clock.drain(t * S));
    expect(slices).toEqual([
      { startedAt: 0, endedAt: 60 * S, activeMs: 60 * S, pagesRead: 0 },
      { startedAt: 60 * S, endedAt: 120 * S, activeMs: 30 * S, pagesRead: 0 },
      null,
      null,
    ]);
    expect(clock.hasWork(700 * S)).toBe(false);
  });

  it('extends a stretch with each input and starts a new one after the cut-off', () => {
    const clock = new ActiveReadingClock(0);
    clock.touch(0);
    clock.touch(50 * S);
    clock.touch(300 * S);
    expect(clock.drain(310 * S)).toMatchObject({ activeMs: 140 * S + 10 * S });
  });

  it('stops counting on pause until the next input', () => {
    const clock = new ActiveReadingClock(0);
    clock.touch(0);
    clock.pause(10 * S);
    expect(clock.pending(50 * S)).toBe(0);
    clock.touch(50 * S);
    expect(clock.drain(55 * S)).toMatchObject({ activeMs: 15 * S });
  });

  it('counts a page after 4 s of dwell, once per opening', () => {
    const clock = new ActiveReadingClock(0);
    const visits: [number, number][] = [
      [1, 0],
      [2, 2],
      [3, 4],
      [7, 6],
      [8, 10],
      [7, 12],
      [8, 20],
    ];
    for (const [page, t] of visits) clock.visit({ kind: 'pdf', page }, t * S);
    // 1, 2, 3 stayed under 4 s; 7 counted at 10 s, 7 again at 20 s is not new; 8 stays current.
    expect(clock.drain(21 * S)).toMatchObject({ pagesRead: 1 });
    expect(clock.drain(30 * S)).toMatchObject({ pagesRead: 1 });
    expect(clock.drain(40 * S)).toBeNull();
  });

  it('counts the nominal EPUB pages it dwelled on', () => {
    const clock = new ActiveReadingClock(0);
    let t = 0;
    // From 0.10 to 0.12 of the book: nominal pages 30 to 36.
    for (let page = 30; page <= 36; page += 1) {
      clock.visit({ kind: 'epub', cfi: 'x', fraction: (page + 0.5) / 300 }, t);
      t += 5 * S;
    }
    expect(clock.drain(t)).toMatchObject({ pagesRead: 7 });
  });
});

describe('ListeningClock', () => {
  it('gives minute slices of playback and nothing while paused', () => {
    const clock = new ListeningClock(0);
    clock.play(0);
    const slices = [60, 120, 180, 240, 300].map((t) => clock.drain(t * S));
    expect(slices.map((s) => s?.listenedMs)).toEqual([60 * S, 60 * S, 60 * S, 60 * S, 60 * S]);
    clock.pause(300 * S);
    expect(clock.drain(360 * S)).toBeNull();
  });

  it('adds at most 120 s for a sleep of an hour while playing', () => {
    const clock = new ListeningClock(0);
    clock.play(0);
    expect(clock.drain(3600 * S)).toEqual({ startedAt: 0, endedAt: 3600 * S, listenedMs: 120 * S });
  });

  it('starts the slice when playing begins after an empty stretch', () => {
    const clock = new ListeningClock(0);
    clock.play(30 * S);
    clock.play(40 * S);
    clock.pause(45 * S);
    expect(clock.drain(60 * S)).toEqual({ startedAt: 30 * S, endedAt: 60 * S, listenedMs: 15 * S });
  });
});

describe('pageOfPosition', () => {
  it.each([
    [{ kind: 'pdf', page: 7 }, 7],
    [{ kind: 'epub', cfi: 'c', fraction: 0.5 }, 150],
    [{ kind: 'epub', cfi: 'c', fraction: '0.5' }, null],
    [null, null],
    ['page', null],
  ])('%o is page %s', (position, want) => {
    expect(pageOfPosition(position)).toBe(want);
  });
});
