import { describe, expect, it } from 'vitest';
import { makeCard } from '../../../testSupport/cards';
import { outlineRows } from '../../map/model/outline';
import { outlineKeyAction } from './outlineKeys';

// r (open, child a), c (collapsed, child hidden), loose
const cards = [
  makeCard({ id: 'r', sortOrder: 0, displayTitle: 'root' }),
  makeCard({ id: 'a', parentCardId: 'r', displayTitle: 'alpha' }),
  makeCard({ id: 'c', sortOrder: 1, collapsed: true, displayTitle: 'closed' }),
  makeCard({ id: 'h', parentCardId: 'c', displayTitle: 'hidden alpha' }),
  makeCard({ id: 'z', sortOrder: 2, displayTitle: 'loose' }),
];
const rows = outlineRows(cards);
const searchRows = outlineRows(cards, 'alpha');
const at = (id: string, list = rows) => list.findIndex((r) => r.card.id === id);
const key = (k: string, mods: { altKey?: boolean; shiftKey?: boolean } = {}) => ({ key: k, altKey: false, shiftKey: false, ...mods });
const idle = { searching: false, busy: false };

describe('outline keys', () => {
  const cases = [
    { name: 'Down goes to the next row', k: key('ArrowDown'), row: 'r', want: { type: 'go', index: 1 } },
    { name: 'Up on the first row stays there', k: key('ArrowUp'), row: 'r', want: { type: 'go', index: 0 } },
    { name: 'End goes to the last row', k: key('End'), row: 'r', want: { type: 'go', index: rows.length - 1 } },
    { name: 'Alt+Down moves the card', k: key('ArrowDown', { altKey: true }), row: 'a', want: { type: 'move', direction: 1 } },
    { name: 'Shift+Tab outdents', k: key('Tab', { shiftKey: true }), row: 'a', want: { type: 'outdent' } },
    { name: 'Left on an open parent collapses it', k: key('ArrowLeft'), row: 'r', want: { type: 'toggle' } },
    { name: 'Left on a child goes to its parent', k: key('ArrowLeft'), row: 'a', want: { type: 'go', index: 0 } },
    { name: 'Left on a root without parent row does nothing', k: key('ArrowLeft'), row: 'z', want: { type: 'nothing' } },
    { name: 'Right on a collapsed parent expands it', k: key('ArrowRight'), row: 'c', want: { type: 'toggle' } },
    { name: 'Right on an open parent goes to its first child', k: key('ArrowRight'), row: 'r', want: { type: 'go', index: 1 } },
    { name: 'Right on a leaf does nothing', k: key('ArrowRight'), row: 'a', want: { type: 'nothing' } },
    { name: 'Enter selects', k: key('Enter'), row: 'a', want: { type: 'select' } },
    { name: 'Delete deletes', k: key('Delete'), row: 'a', want: { type: 'delete' } },
    { name: 'other keys are left alone', k: key('x'), row: 'a', want: null },
  ];
  it.each(cases)('$name', ({ k, row, want }) => {
    expect(outlineKeyAction(k, rows, at(row), idle)).toEqual(want);
  });

  it.each([key('ArrowUp', { altKey: true }), key('Tab'), key('Delete')])('$key does nothing while busy', (k) => {
    expect(outlineKeyAction(k, rows, at('a'), { searching: false, busy: true })).toEqual({ type: 'nothing' });
  });

  it('during a search Left and Right only move between rows', () => {
    const opts = { searching: true, busy: false };
    expect(outlineKeyAction(key('ArrowRight'), searchRows, at('c', searchRows), opts)).toEqual({ type: 'go', index: at('h', searchRows) });
    expect(outlineKeyAction(key('ArrowLeft'), searchRows, at('r', searchRows), opts)).toEqual({ type: 'nothing' });
    expect(outlineKeyAction(key('ArrowLeft'), searchRows, at('h', searchRows), opts)).toEqual({ type: 'go', index: at('c', searchRows) });
  });
});
