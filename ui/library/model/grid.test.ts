import { describe, expect, it } from 'vitest';
import { rowCount, rowItems, trackCount, withFocusedRow } from './grid';

describe('grid rows', () => {
  it.each([
    ['176px 176px 176px', 3],
    ['  240px  ', 1],
    ['', 1],
    ['none', 1],
    ['repeat(auto-fill, minmax(10.5rem, 1fr))', 1],
  ])('%j resolves to %i columns', (value, columns) => {
    expect(trackCount(value)).toBe(columns);
  });

  it('splits the items into rows of the column count, the last one short', () => {
    const items = ['a', 'b', 'c', 'd', 'e'];
    expect(rowCount(items.length, 2)).toBe(3);
    expect([0, 1, 2].map((r) => rowItems(items, r, 2))).toEqual([['a', 'b'], ['c', 'd'], ['e']]);
    expect(rowCount(0, 4)).toBe(0);
  });

  it.each([
    [[3, 4, 5], null, 10, [3, 4, 5]],
    [[3, 4, 5], 4, 10, [3, 4, 5]],
    [[3, 4, 5], 0, 10, [0, 3, 4, 5]],
    [[3, 4, 5], 9, 10, [3, 4, 5, 9]],
    [[3, 4, 5], 12, 10, [3, 4, 5]],
  ])('rows %j with focus in row %j of %i render %j', (rows, focused, count, expected) => {
    expect(withFocusedRow(rows, focused, count)).toEqual(expected);
  });
});
