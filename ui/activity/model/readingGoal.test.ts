import { describe, expect, it } from 'vitest';
import { normalizeGoal, parseStoredGoal } from './readingGoal';

describe('reading goal', () => {
  it.each([
    ['missing key', null, 30],
    ['text that is not JSON', '{oops', 30],
    ['a stored 15', '{"dailyMinutes":15}', 10],
    ['a stored 40', '{"dailyMinutes":40}', 45],
    ['a stored 500', '{"dailyMinutes":500}', 90],
    ['a stored 45', '{"dailyMinutes":45}', 45],
    ['text minutes', '{"dailyMinutes":"30"}', 0],
    ['negative minutes', '{"dailyMinutes":-5}', 0],
    ['no minutes', '{}', 0],
    ['not an object', '42', 0],
    ['null', 'null', 0],
  ])('%s gives %d', (_name, stored, want) => {
    expect(parseStoredGoal(stored).dailyMinutes).toBe(want);
  });

  it('takes the smaller choice on a tie', () => {
    expect(normalizeGoal({ dailyMinutes: 25 }).dailyMinutes).toBe(20);
    expect(normalizeGoal({ dailyMinutes: 75 }).dailyMinutes).toBe(60);
  });
});
