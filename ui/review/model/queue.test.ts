import { describe, expect, it } from 'vitest';
import { limitQueue, requeueFirst, resumeQueue, rotateQueue } from './queue';
import { dueCard } from './testEntries';

const ids = (q: readonly { card: { id: string } }[]) => q.map((e) => e.card.id);

describe('queue operations', () => {
  const due = Array.from({ length: 25 }, (_, i) => dueCard(`c${i}`));

  it.each([
    [10, 10],
    [0, 25],
    [100, 25],
  ])('limit %i keeps %i of 25', (limit, want) => {
    const q = limitQueue(due, limit);
    expect(q).toHaveLength(want);
    expect(q[0]).toBe(due[0]);
  });

  it('rotates the first entry to the end and leaves the input', () => {
    const q = [dueCard('a'), dueCard('b'), dueCard('c')];
    expect(ids(rotateQueue(q))).toEqual(['b', 'c', 'a']);
    expect(ids(q)).toEqual(['a', 'b', 'c']);
    expect(ids(rotateQueue([dueCard('a')]))).toEqual(['a']);
    expect(rotateQueue([])).toEqual([]);
  });

  it('puts an entry in front, also of an empty queue', () => {
    const q = [dueCard('b')];
    expect(ids(requeueFirst(q, dueCard('a')))).toEqual(['a', 'b']);
    expect(ids(requeueFirst([], dueCard('a')))).toEqual(['a']);
    expect(ids(q)).toEqual(['b']);
  });

  it('resumes saved ids in their order and drops those no longer due', () => {
    expect(ids(resumeQueue([dueCard('a'), dueCard('b'), dueCard('c')], ['c', 'gone', 'a']))).toEqual(['c', 'a']);
  });
});
