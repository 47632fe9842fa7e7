// A large notebook map shared by the map suite and the map benchmark: `total` cards in 40 branches
// stacked down the left, ten group frames of five loose cards far to the right and above them, and links.
import { call } from './harness.mjs';

const roots = 40;
export const frameCount = 10;

/** Creates the cards from the page in parallel batches; answers their ids in order. */
async function createCards(page, notebookId, count) {
  return page.evaluate(
    async ([id, n]) => {
      const post = (command, args) =>
        fetch(`/ipc/${command}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(args) }).then((r) =>
          r.json(),
        );
      const ids = [];
      const colors = ['yellow', 'coral', 'blue', 'green', 'purple'];
      for (let start = 0; start < n; start += 50) {
        const batch = [];
        for (let k = start; k < Math.min(n, start + 50); k++)
          batch.push(post('create_excerpt', { notebookId: id, displayTitle: `Card ${k}`, excerptText: `Passage ${k} of the book, kept short.`, color: colors[k % 5] }));
        for (const card of await Promise.all(batch)) ids.push(card.id);
      }
      return ids;
    },
    [notebookId, count],
  );
}

/** Fills the notebook; answers the ids of the branch cards. */
export async function buildLargeMap(page, notebookId, total) {
  const ids = await createCards(page, notebookId, total);
  // The first cards are the roots, every later card goes under an earlier one of its branch.
  const members = [];
  for (let k = roots; k < ids.length; k++) {
    const branch = k % roots;
    const parentIndex = k - roots < roots * 4 ? branch : k - roots * 4;
    members.push({ id: ids[k], parentCardId: ids[parentIndex], sortOrder: k, x: null, y: null });
  }
  await call('set_card_placements', { notebookId, members });
  const loose = await createCards(page, notebookId, frameCount * 5);
  for (let f = 0; f < frameCount; f++) {
    const slice = loose.slice(f * 5, f * 5 + 5);
    await call('create_card_group', {
      notebookId,
      title: `Frame ${f}`,
      x: 3000 + f * 700,
      y: -900,
      members: slice.map((id, i) => ({ id, parentCardId: null, sortOrder: i + 1, x: 18 + (i % 2) * 270, y: 48 + Math.floor(i / 2) * 150, attachToGroup: true })),
    });
  }
  for (let k = 0; k < 40; k++) await call('add_card_link', { fromCardId: ids[roots + k * 7], toCardId: ids[roots + k * 11 + 3], label: k % 2 ? 'supports' : null });
  return ids;
}
