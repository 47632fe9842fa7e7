import { describe, expect, it } from 'vitest';
import { makeCard } from '../../../testSupport/cards';
import { sameNodeProps } from './nodeProps';

const card = makeCard({ id: 'c' });
const base = { data: { card, tags: ['a'], dimmed: false }, selected: false };

describe('sameNodeProps', () => {
  it.each([
    { name: 'a rebuilt data object with equal fields', other: { data: { card, tags: ['a'], dimmed: false }, selected: false }, want: true },
    { name: 'selection changed', other: { ...base, selected: true }, want: false },
    { name: 'a field changed', other: { data: { ...base.data, dimmed: true }, selected: false }, want: false },
    { name: 'a new card object', other: { data: { ...base.data, card: { ...card } }, selected: false }, want: false },
    { name: 'tags changed', other: { data: { ...base.data, tags: ['a', 'b'] }, selected: false }, want: false },
    { name: 'size changed', other: { ...base, width: 300 }, want: false },
  ])('$name', ({ other, want }) => {
    expect(sameNodeProps(base, other)).toBe(want);
  });
});
