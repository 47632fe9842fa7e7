import type { OutlineRow } from '../../map/model/outline';

export type OutlineAction =
  | { type: 'move'; direction: -1 | 1 }
  | { type: 'indent' }
  | { type: 'outdent' }
  | { type: 'go'; index: number }
  | { type: 'toggle' }
  | { type: 'delete' }
  | { type: 'select' }
  | { type: 'nothing' };

export interface OutlineKey {
  key: string;
  altKey: boolean;
  shiftKey: boolean;
}

/**
 * What a key on the row at `index` does; null for keys the outline leaves alone. Keys it handles keep
 * their default suppressed even when they do nothing (a history action running, no row to go to).
 */
export function outlineKeyAction(
  { key, altKey, shiftKey }: OutlineKey,
  rows: readonly OutlineRow[],
  index: number,
  { searching, busy }: { searching: boolean; busy: boolean },
): OutlineAction | null {
  const row = rows[index];
  if (!row) return null;
  const guarded = (action: OutlineAction): OutlineAction => (busy ? { type: 'nothing' } : action);
  const go = (to: number): OutlineAction => ({ type: 'go', index: Math.max(0, Math.min(rows.length - 1, to)) });
  switch (key) {
    case 'ArrowUp':
      return altKey ? guarded({ type: 'move', direction: -1 }) : go(index - 1);
    case 'ArrowDown':
      return altKey ? guarded({ type: 'move', direction: 1 }) : go(index + 1);
    case 'Tab':
      return guarded({ type: shiftKey ? 'outdent' : 'indent' });
    case 'Home':
      return go(0);
    case 'End':
      return go(rows.length - 1);
    case 'ArrowLeft': {
      if (row.hasChildren && !row.card.collapsed && !searching) return { type: 'toggle' };
      const parent = rows.findIndex((r) => r.card.id === row.card.parentCardId);
      return parent >= 0 ? go(parent) : { type: 'nothing' };
    }
    case 'ArrowRight': {
      if (row.hasChildren && row.card.collapsed && !searching) return { type: 'toggle' };
      const next = rows[index + 1];
      return next && next.depth > row.depth ? go(index + 1) : { type: 'nothing' };
    }
    case 'Delete':
      return guarded({ type: 'delete' });
    case 'Enter':
      return { type: 'select' };
    default:
      return null;
  }
}
