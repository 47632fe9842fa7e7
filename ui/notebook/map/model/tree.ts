import type { Card } from '../../../shell/bridge/types';

/** Order of cards under one parent: `sortOrder`, then `createdAt`, then `id`. */
export function compareSiblings(
  a: Pick<Card, 'sortOrder' | 'createdAt' | 'id'>,
  b: Pick<Card, 'sortOrder' | 'createdAt' | 'id'>,
): number {
  return a.sortOrder - b.sortOrder || a.createdAt - b.createdAt || a.id.localeCompare(b.id);
}

export type TreeCard = Pick<Card, 'id' | 'parentCardId'>;

/**
 * Children lists keyed by parent id, in input order. An item whose parent is not among the items goes
 * under `null` (the roots).
 */
export function groupByParent<T extends { id: string }>(items: readonly T[], parentOf: (item: T) => string | null): Map<string | null, T[]> {
  const ids = new Set(items.map((i) => i.id));
  const children = new Map<string | null, T[]>();
  for (const item of items) {
    const p = parentOf(item);
    const parent = p !== null && ids.has(p) ? p : null;
    let list = children.get(parent);
    if (!list) children.set(parent, (list = []));
    list.push(item);
  }
  return children;
}

export const childrenByParent = <T extends TreeCard>(cards: readonly T[]) => groupByParent(cards, (c) => c.parentCardId);

/**
 * Every descendant of `rootId`, depth-first, children in list order. The root itself is not included.
 * A card reached twice (a parent cycle) is visited once.
 */
export function descendantIds(rootId: string, children: ReadonlyMap<string | null, readonly TreeCard[]>): string[] {
  const out: string[] = [];
  const seen = new Set<string>([rootId]);
  const stack: string[] = [rootId];
  while (stack.length > 0) {
    const id = stack.pop()!;
    const list = children.get(id) ?? [];
    for (let i = list.length - 1; i >= 0; i--) {
      const child = list[i]!.id;
      if (seen.has(child)) continue;
      seen.add(child);
      stack.push(child);
    }
    if (id !== rootId) out.push(id);
  }
  return out;
}

/**
 * Ancestor ids of a card, nearest first, while `keep` holds for the ancestor. Stops at a missing parent
 * or an id already seen.
 */
export function ancestorIds(
  id: string,
  parentOf: (id: string) => string | null | undefined,
  keep: (id: string) => boolean = () => true,
): string[] {
  const out: string[] = [];
  const seen = new Set<string>([id]);
  let parent = parentOf(id);
  while (parent != null && !seen.has(parent) && keep(parent)) {
    seen.add(parent);
    out.push(parent);
    parent = parentOf(parent);
  }
  return out;
}

/** Descendants breadth-first, children in list order; a card reached twice (a parent cycle) is taken once and the root never. */
export function breadthFirst<T extends { id: string }>(rootId: string, children: { get(id: string): readonly T[] | undefined }): T[] {
  const out: T[] = [];
  const seen = new Set<string>([rootId]);
  const queue = [rootId];
  for (let i = 0; i < queue.length; i++) {
    for (const child of children.get(queue[i]!) ?? []) {
      if (seen.has(child.id)) continue;
      seen.add(child.id);
      out.push(child);
      queue.push(child.id);
    }
  }
  return out;
}
