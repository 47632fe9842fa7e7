import { cardTitle } from '../../../kit/model/cardTitle';
import type { Card } from '../../../shell/bridge/types';
import { ancestorIds, childrenByParent, compareSiblings, descendantIds } from './tree';

export interface OutlineRow {
  card: Card;
  depth: number;
  hasChildren: boolean;
}

/**
 * The outline's rows, depth-first in sibling order. Without a query collapsed cards are closed; with one,
 * only matching cards and their ancestors are kept and every kept card is open. Cards no root reaches
 * (a parent cycle) follow, each unvisited one starting a walk at depth 0.
 */
export function outlineRows(cards: readonly Card[], query = ''): OutlineRow[] {
  const children = childrenByParent(cards);
  for (const list of children.values()) list.sort(compareSiblings);
  const byId = new Map(cards.map((c) => [c.id, c]));

  const q = query.trim().toLocaleLowerCase();
  let kept: Set<string> | null = null;
  if (q !== '') {
    kept = new Set();
    const parentOf = (id: string) => byId.get(id)?.parentCardId;
    for (const card of cards) {
      if (!cardTitle(card).toLocaleLowerCase().includes(q)) continue;
      kept.add(card.id);
      for (const id of ancestorIds(card.id, parentOf, (a) => byId.has(a))) kept.add(id);
    }
  }

  const rows: OutlineRow[] = [];
  const emitted = new Set<string>();
  const walk = (start: Card, startDepth: number) => {
    const stack: Array<{ card: Card; depth: number }> = [{ card: start, depth: startDepth }];
    while (stack.length > 0) {
      const { card, depth } = stack.pop()!;
      if (emitted.has(card.id) || (kept !== null && !kept.has(card.id))) continue;
      emitted.add(card.id);
      const list = children.get(card.id) ?? [];
      rows.push({ card, depth, hasChildren: list.length > 0 });
      if (kept === null && card.collapsed) continue;
      for (let i = list.length - 1; i >= 0; i--) stack.push({ card: list[i]!, depth: depth + 1 });
    }
  };
  const roots = children.get(null) ?? [];
  const reached = new Set<string>();
  for (const root of roots) {
    reached.add(root.id);
    for (const id of descendantIds(root.id, children)) reached.add(id);
    walk(root, 0);
  }
  for (const card of [...cards].sort(compareSiblings)) {
    if (!reached.has(card.id) && !emitted.has(card.id)) walk(card, 0);
  }
  return rows;
}
