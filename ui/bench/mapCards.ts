import type { Card, CardLink } from '../shell/bridge/types';
import { makeCard } from '../testSupport/cards';

/** A small deterministic generator (mulberry32), so every run lays out the same notebook. */
function random(seed: number) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export interface MapNotebook {
  cards: Card[];
  links: CardLink[];
  tagNames: Map<string, string[]>;
  sourceTitles: Map<string, string>;
}

/**
 * A realistic notebook of 2,000 cards: 200 loose cards, 40 branches up to 6 levels deep, and 10 group
 * frames holding 300 members between them; a few manual positions, collapsed cards, tags and links.
 */
export function mapNotebook(seed = 7): MapNotebook {
  const rnd = random(seed);
  const cards: Card[] = [];
  let n = 0;
  const add = (fields: Partial<Card>) => {
    const id = `c${String(n).padStart(5, '0')}`;
    const card = makeCard({
      id,
      sortOrder: n,
      createdAt: 1_700_000_000_000 + n,
      documentId: `d${n % 3}`,
      displayTitle: rnd() < 0.6 ? `Card ${n}` : null,
      excerptText: `passage ${n} `.repeat(1 + Math.floor(rnd() * 8)),
      ...fields,
    });
    n += 1;
    cards.push(card);
    return card;
  };
  const depth = new Map<string, number>();

  for (let i = 0; i < 200; i++) {
    const manual = rnd() < 0.1;
    add({ posX: manual ? Math.round(rnd() * 4000) : null, posY: manual ? Math.round(rnd() * 4000) : null });
  }
  const roots = Array.from({ length: 40 }, () => add({}));
  for (const r of roots) depth.set(r.id, 0);

  // Ten frames under the first ten roots, each with five members of five members: 30 apiece.
  for (let f = 0; f < 10; f++) {
    const group = add({ parentCardId: roots[f]!.id, isGroup: true, displayTitle: `Group ${f}` });
    for (let i = 0; i < 5; i++) {
      const member = add({ parentCardId: group.id, ...(rnd() < 0.2 ? { posX: 18 + i * 10, posY: 30 + i * 140 } : {}) });
      for (let j = 0; j < 5; j++) add({ parentCardId: member.id });
    }
  }

  // The rest as random branches, at most 6 levels below their root.
  const open = [...roots];
  while (cards.length < 2000) {
    const parent = open[Math.floor(rnd() * open.length)]!;
    const d = depth.get(parent.id)! + 1;
    const card = add({ parentCardId: parent.id, collapsed: rnd() < 0.02 });
    depth.set(card.id, d);
    if (d < 6) open.push(card);
  }
  // One branch moved by hand.
  roots[12]!.posX = 2400;
  roots[12]!.posY = 900;

  const links: CardLink[] = [];
  for (let i = 0; i < 150; i++) {
    const a = cards[Math.floor(rnd() * cards.length)]!;
    const b = cards[Math.floor(rnd() * cards.length)]!;
    if (a.id !== b.id) links.push({ fromCardId: a.id, toCardId: b.id, label: rnd() < 0.3 ? 'see also' : null });
  }
  const tagNames = new Map<string, string[]>();
  for (const c of cards) if (rnd() < 0.3) tagNames.set(c.id, rnd() < 0.5 ? ['law'] : ['law', 'week 2']);
  const sourceTitles = new Map([
    ['d0', 'First book'],
    ['d1', 'Second book'],
    ['d2', 'Third book'],
  ]);
  return { cards, links, tagNames, sourceTitles };
}
