// Browser suite of the Library with books as they come in the wild: a batch with a missing file,
// and fifty PDFs with very long authors, a title without spaces, a thick book and a landscape page.
// Started by run.sh on its own fresh data directory, with KESTROVAN_URL, KESTROVAN_TOKEN and
// KESTROVAN_ARTIFACTS.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { buildPdf } from './fixtures/books.mjs';
import { callRaw, close, launch, noticeShown, open, shot, withPicker } from './harness.mjs';

let page;
let books;
const file = (name) => join(books, name);

const BATCH = 50;
const LONG_AUTHORS = `${'Ada Marsh, Bo Lindqvist, Chidi Okafor, Dana Ruiz-Fernández, '.repeat(4)}https://press.example.org/authors/collective-of-contributors-and-translators`;
const NO_SPACES = 'Proceedings_of_the_International_Workshop_on_Extraordinarily_Long_Identifiers_2024';
const THICK = 'A Very Thick Reference Manual';
const LANDSCAPE = 'Slides in Landscape';

/** The fifty books: most with 300-character author lines, one without spaces, one of 1611 pages, one landscape. */
function batch() {
  return Array.from({ length: BATCH }, (_, i) => {
    const special = [NO_SPACES, THICK, LANDSCAPE][i];
    const title = special ?? `Collected Essays on Memory, Volume ${i}`;
    const author = LONG_AUTHORS.slice(0, 300 - String(i).length) + i;
    const hue = (i * 37) % 100;
    return {
      title,
      author,
      name: `book-${String(i).padStart(2, '0')}.pdf`,
      pdf: buildPdf({
        title,
        author,
        heading: title.slice(0, 20),
        byline: `No. ${i}`,
        color: `0.${String(hue).padStart(2, '0')} 0.3 0.5`,
        pages: title === THICK ? 1611 : 1,
        size: title === LANDSCAPE ? [792, 612] : [612, 792],
      }),
    };
  });
}

const notice = (text) => page.locator('.kit-notices').getByText(text, { exact: true });
const card = (title) => page.getByRole('article', { name: title, exact: true });
const importButton = () => page.locator('.library-actions button').last();

/** Long tasks of the page from now on, in milliseconds. */
async function watchLongTasks() {
  await page.evaluate(() => {
    window.__longTasks = [];
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.__longTasks.push(Math.round(entry.duration));
    }).observe({ type: 'longtask' });
  });
  return () => page.evaluate(() => window.__longTasks);
}

/**
 * The yardstick for task lengths: median wall time in the page of a fixed piece of plain script
 * work (an array of 200,000 pseudo-random numbers filled and sorted), about 25 ms on a quiet
 * machine of this kind. On a loaded machine every task stretches by the same factor.
 */
const referenceTaskMs = () =>
  page.evaluate(async () => {
    const times = [];
    for (let round = 0; round < 5; round++) {
      await new Promise((resolve) => setTimeout(resolve, 20));
      const start = performance.now();
      let x = 1;
      const values = new Float64Array(200_000);
      for (let i = 0; i < values.length; i++) {
        x = (x * 1103515245 + 12345) % 2147483648;
        values[i] = x;
      }
      values.sort();
      times.push(performance.now() - start);
    }
    return times.sort((a, b) => a - b)[2];
  });

/**
 * cardLayout for every card of the grid: the grid renders only the rows near the view, so it is
 * scrolled through, each card measured once its cover has loaded.
 */
async function allCardLayouts() {
  await page.locator('.library-card').first().waitFor();
  const seen = new Map();
  for (let step = 0; step < 200; step++) {
    await page.evaluate(() =>
      Promise.all(
        [...document.images].map((img) => {
          img.loading = 'eager';
          return img.decode().catch(() => undefined);
        }),
      ),
    );
    for (const c of await cardLayout()) if (c.cover || !seen.has(c.name)) seen.set(c.name, c);
    const atEnd = await page.locator('.library-card').first().evaluate((el, first) => {
      let node = el.parentElement;
      while (node && !/(auto|scroll)/.test(getComputedStyle(node).overflowY)) node = node.parentElement;
      const scroller = node ?? document.scrollingElement;
      if (first) {
        scroller.scrollTop = 0;
        return false;
      }
      if (scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 1) return true;
      scroller.scrollTop += scroller.clientHeight / 2;
      return false;
    }, step === 0);
    if (atEnd) break;
    await page.waitForTimeout(100);
  }
  return [...seen.values()];
}

/** Card facts the layout checks need, measured in the page. */
const cardLayout = () =>
  page.locator('.library-card').evaluateAll((cards) =>
    cards.map((cardEl) => {
      const box = cardEl.getBoundingClientRect();
      const overflow = [...cardEl.querySelectorAll('*')]
        .map((el) => el.getBoundingClientRect())
        .filter((r) => r.width > 0 && (r.right > box.right + 0.5 || r.left < box.left - 0.5)).length;
      const lines = (el) => (el ? Math.round(el.getBoundingClientRect().height / parseFloat(getComputedStyle(el).lineHeight)) : 0);
      const title = cardEl.querySelector('.library-card-title');
      const byline = cardEl.querySelector('.library-card-byline');
      const img = cardEl.querySelector('.library-cover img');
      const frame = cardEl.querySelector('.library-cover')?.getBoundingClientRect();
      let cover = null;
      if (img && img.naturalWidth > 0 && frame) {
        // The drawn picture under object-fit: it must lie inside the frame and show all of the image.
        const fit = getComputedStyle(img).objectFit;
        const scale = fit === 'contain' ? Math.min(frame.width / img.naturalWidth, frame.height / img.naturalHeight) : Math.max(frame.width / img.naturalWidth, frame.height / img.naturalHeight);
        cover = {
          natural: [img.naturalWidth, img.naturalHeight],
          drawn: [img.naturalWidth * scale, img.naturalHeight * scale],
          frame: [frame.width, frame.height],
        };
      }
      return {
        name: cardEl.getAttribute('aria-label'),
        height: box.height,
        overflow,
        titleLines: lines(title),
        titleClamped: title ? title.scrollHeight > title.clientHeight + 1 : false,
        titleTip: title?.getAttribute('title') ?? null,
        bylineLines: lines(byline),
        bylineTip: byline?.getAttribute('title') ?? null,
        sizeRects: cardEl.querySelector('.library-card-size')?.getClientRects().length ?? 0,
        // Inside the author line's box, which cuts what runs past its two lines.
        sizeShown: (() => {
          const size = cardEl.querySelector('.library-card-size')?.getBoundingClientRect();
          const line = byline?.getBoundingClientRect();
          return !!size && !!line && size.width > 0 && size.top >= line.top - 0.5 && size.bottom <= line.bottom + 0.5 && size.right <= line.right + 0.5;
        })(),
        size: cardEl.querySelector('.library-card-size')?.textContent ?? null,
        cover,
      };
    }),
  );

/** The heights of the cards in view, by the top of their row. */
const rowHeights = () =>
  page.locator('.library-card').evaluateAll((cards) => {
    const rows = {};
    for (const el of cards) {
      const box = el.getBoundingClientRect();
      if (box.bottom < 0 || box.top > innerHeight) continue;
      (rows[Math.round(box.top)] ??= []).push(Math.round(box.height * 10) / 10);
    }
    return rows;
  });

/** Every item of the open menu takes one line. */
async function assertMenuOnOneLine(what) {
  const menu = page.getByRole('menu');
  await menu.waitFor();
  const items = await menu.locator('[role^="menuitem"]').evaluateAll((els) =>
    els.map((el) => {
      const style = getComputedStyle(el);
      const inner = el.getBoundingClientRect().height - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
      return { text: el.textContent, lines: Math.round(inner / parseFloat(style.lineHeight)) };
    }),
  );
  assert.ok(items.length > 1, `${what} menu: ${JSON.stringify(items)}`);
  for (const item of items) assert.equal(item.lines, 1, `${what} menu: "${item.text}" wraps`);
}

before(async () => {
  books = mkdtempSync(join(tmpdir(), 'kestrovan-real-books-'));
  ({ page } = await launch('/library', { shotPrefix: 'real-books-' }));
});

after(async () => {
  await close();
  rmSync(books, { recursive: true, force: true });
});

describe('library with real books', () => {
  it('a batch with a missing file names it, shows what was imported and reads its metadata', async () => {
    writeFileSync(file('Good Book [books.example.com].pdf'), buildPdf({ title: 'A Good Book', author: 'Ann Example' }));
    const missing = file('gone.pdf');
    await open('/library');
    await page.getByText('Start with a book').waitFor();
    await withPicker([file('Good Book [books.example.com].pdf'), missing], async () => {
      await importButton().click();
      await noticeShown(`Import failed: io error: ${missing}: No such file or directory`);
      // No reload: the grid shows the stored book with its own title, page count and cover.
      await card('A Good Book').getByText('Ann Example · 1 p.', { exact: true }).waitFor();
      await card('A Good Book').locator('.library-cover img').waitFor();
    });
    await shot('failed-batch');
    const stored = (await callRaw('list_documents')).body;
    assert.deepEqual(
      stored.map((d) => [d.title, d.authors, d.pageCount, d.coverPath !== null]),
      [['A Good Book', 'Ann Example', 1, true]],
    );
  });

  it('a notice shown during an import stands clear of its status box', async () => {
    writeFileSync(file('Second Book.pdf'), buildPdf({ title: 'A Second Book', author: 'Ann Example' }));
    await open('/library');
    await card('A Good Book').waitFor();
    // The new book's pass is held, so its status box stays while the notice of the known one shows.
    let hold;
    const held = new Promise((resolve) => (hold = resolve));
    await page.route('**/asset/**/*.pdf', async (route) => {
      await held;
      await route.continue().catch(() => undefined);
    });
    try {
      await withPicker([file('Good Book [books.example.com].pdf'), file('Second Book.pdf')], async () => {
        await importButton().click();
        const status = page.locator('.library-drop-status');
        await status.waitFor();
        await notice('1 already in the library').waitFor();
        // The notice may still be sliding in.
        await page.waitForTimeout(500);
        const box = await status.boundingBox();
        const toast = await page.locator('[data-sonner-toast]').filter({ hasText: '1 already in the library' }).boundingBox();
        await shot('import-notice-and-status');
        const apart = toast.y + toast.height <= box.y || box.y + box.height <= toast.y || toast.x + toast.width <= box.x || box.x + box.width <= toast.x;
        assert.ok(apart, `the notice over the status box: ${JSON.stringify({ toast, box })}`);
        hold();
        await status.waitFor({ state: 'detached' });
      });
    } finally {
      hold();
      await page.unroute('**/asset/**/*.pdf');
    }
  });

  it('fifty books: the pass counts up, holds Import, fills cards one by one', async () => {
    const all = batch();
    for (const book of all) writeFileSync(file(book.name), book.pdf);
    for (const d of (await callRaw('list_documents')).body) await callRaw('remove_document', { id: d.id });
    await open('/library');
    await page.getByText('Start with a book').waitFor();
    const before = await referenceTaskMs();
    const longTasks = await watchLongTasks();
    await withPicker(
      all.map((book) => file(book.name)),
      async () => {
        // The counts the page paints while the pass runs, read at each frame: a pass that yields
        // between books paints many of them, one that holds the page paints few, however fast the machine.
        await page.evaluate(() => {
          window.__paintedCounts = new Set();
          const look = () => {
            const count = /(\d+) of 50$/.exec(document.querySelector('.library-drop-status')?.textContent ?? '')?.[1];
            if (count !== undefined) window.__paintedCounts.add(Number(count));
            if (!window.__paintedDone) requestAnimationFrame(look);
          };
          requestAnimationFrame(look);
        });
        await importButton().click();
        // A CSS locator: a text search would walk the whole page on every poll, in long tasks of its own.
        const status = page.locator('.library-drop-status');
        await status.filter({ hasText: /^Importing documents… \d+ of 50$/ }).waitFor();
        // Midway: some cards already show their own title, Import is held, the count is below 50.
        // pdf.js and its worker load with the first book, which takes a while on a busy machine.
        await page.locator('.library-cover img').first().waitFor();
        const midway = await status.textContent();
        const done = Number(/(\d+) of/.exec(midway ?? '')?.[1]);
        const covers = await page.locator('.library-cover img').count();
        const titled = (await page.locator('.library-card-title').allTextContents()).filter((t) => !/^book-\d+$/.test(t)).length;
        assert.ok(done < BATCH, midway);
        assert.ok(covers > 0 && covers < BATCH, `${covers} covers while ${midway}`);
        assert.ok(titled > 0 && titled < BATCH, `${titled} titled cards while ${midway}`);
        assert.equal(await importButton().isDisabled(), true);
        await shot('pass-running');
        await status.waitFor({ state: 'detached' });
        assert.equal(await importButton().isDisabled(), false);
      },
    );
    const painted = await page.evaluate(() => {
      window.__paintedDone = true;
      return [...window.__paintedCounts].sort((a, b) => a - b);
    });
    // The tasks' lengths, beside the reference, are figures for the reader of the log: on a machine
    // whose cores are all busy, a task that waits on another process stretches far more than plain
    // script does, so no limit on them holds there. The painted counts are the check.
    const tasks = await longTasks();
    const reference = Math.max(before, await referenceTaskMs());
    console.log(
      `long tasks during the import of ${BATCH} books (ms): ${JSON.stringify(tasks)}; reference task ${reference.toFixed(0)} ms; ` +
        `counts painted during the pass: ${painted.length} (${painted.join(' ')})`,
    );
    assert.ok(painted.length >= BATCH / 5, `the pass painted only the counts ${painted.join(', ')} of ${BATCH}`);
    const stored = (await callRaw('list_documents')).body;
    assert.equal(stored.filter((d) => d.pageCount !== null && d.coverPath !== null).length, BATCH);
  });

  for (const [width, height] of [
    [1280, 800],
    [900, 600],
  ]) {
    it(`at ${width} x ${height} long metadata stays inside the cards and covers are not cropped`, async () => {
      await page.setViewportSize({ width, height });
      try {
        await open('/library');
        const cards = await allCardLayouts();
        assert.equal(cards.length, BATCH);
        for (const c of cards) {
          assert.equal(c.overflow, 0, `${c.name}: content runs past the card`);
          assert.ok(c.titleLines <= 2, `${c.name}: title of ${c.titleLines} lines`);
          assert.ok(c.bylineLines <= 2, `${c.name}: author line of ${c.bylineLines} lines`);
          assert.equal(c.titleTip, c.name);
          assert.equal(c.sizeRects, 1, `${c.name}: "${c.size}" breaks`);
          assert.ok(c.sizeShown, `${c.name}: "${c.size}" is cut off after the authors`);
          assert.ok(c.cover, `${c.name}: no cover`);
          const [drawnW, drawnH] = c.cover.drawn;
          const [frameW, frameH] = c.cover.frame;
          assert.ok(drawnW <= frameW + 0.5 && drawnH <= frameH + 0.5, `${c.name}: cover cropped ${JSON.stringify(c.cover)}`);
        }
        const by = (name) => cards.find((c) => c.name === name);
        const collected = by('Collected Essays on Memory, Volume 7');
        assert.ok(collected.bylineTip.length === 300 && collected.bylineTip.endsWith('7'), collected.bylineTip);
        assert.equal(by(NO_SPACES).titleClamped, true);
        assert.equal(by(THICK).size, '1611 p.');
        const [w, h] = by(LANDSCAPE).cover.natural;
        assert.ok(w === 360 && h < w, `landscape cover ${w} x ${h}`);
        const heights = cards.map((c) => c.height);
        assert.ok(Math.max(...heights) < 1.25 * Math.min(...heights), `card heights ${Math.min(...heights)}..${Math.max(...heights)}`);
        // One height per row, whatever the lengths of its titles and author lines.
        await card(LANDSCAPE).scrollIntoViewIfNeeded();
        for (const [top, row] of Object.entries(await rowHeights())) {
          assert.ok(Math.max(...row) - Math.min(...row) < 1, `row at ${top}: card heights ${JSON.stringify(row)}`);
        }
        await shot(`grid-${width}x${height}`);
        await card(LANDSCAPE).scrollIntoViewIfNeeded();
        await shot(`grid-${width}x${height}-landscape`);
        // Menus are as wide as their labels: no item wraps.
        await page.getByRole('button', { name: 'Recently read' }).click();
        await assertMenuOnOneLine('sort');
        await shot(`sort-menu-${width}x${height}`);
        await page.keyboard.press('Escape');
        const first = page.locator('.library-card').first();
        await first.hover();
        await first.getByRole('button', { name: 'Document actions' }).click();
        await assertMenuOnOneLine('document actions');
        await shot(`card-menu-${width}x${height}`);
        await page.keyboard.press('Escape');
      } finally {
        await page.setViewportSize({ width: 1280, height: 800 });
      }
    });
  }

  it('books whose pass was cut off by closing the window get it at the next start, with its progress line', async () => {
    for (const d of (await callRaw('list_documents')).body) await callRaw('remove_document', { id: d.id });
    const all = batch().slice(3, 13);
    for (const book of all) writeFileSync(file(book.name), book.pdf);
    await open('/library');
    await page.getByText('Start with a book').waitFor();
    const status = page.locator('.library-drop-status');
    // Each stored book loads slowly, so the window is closed with most of the pass still to run.
    await page.route('**/asset/**/*.pdf', async (route) => {
      await new Promise((resolve) => setTimeout(resolve, 400));
      // A request of a page that has gone meanwhile is already settled.
      await route.continue().catch(() => undefined);
    });
    try {
      await withPicker(
        all.map((book) => file(book.name)),
        async () => {
          await importButton().click();
          await status.filter({ hasText: /^Importing documents… [1-4] of 10$/ }).waitFor();
        },
      );
      // Closing the window: the page goes, the core keeps what it stored.
      await open('/settings');
      const cut = (await callRaw('list_documents')).body.filter((d) => d.pageCount === null);
      // (A book cut off after its cover and before its page count has its cover already: the page
      // count is written last, so it is among these too.)
      assert.ok(cut.length >= 5, `${cut.length} books left without page count`);
      await open('/library');
      await status.filter({ hasText: new RegExp(`^Importing documents… \\d+ of ${cut.length}$`) }).waitFor();
      assert.equal(await importButton().isDisabled(), true);
      await shot('restart-pass-running');
    } finally {
      await page.unroute('**/asset/**/*.pdf');
    }
    await status.waitFor({ state: 'detached' });
    const stored = (await callRaw('list_documents')).body;
    assert.deepEqual(
      stored.map((d) => [d.title, d.pageCount !== null, d.coverPath !== null]).sort(),
      all.map((book) => [book.title, true, true]).sort(),
    );
    for (const [width, height] of [
      [1280, 800],
      [900, 600],
    ]) {
      await page.setViewportSize({ width, height });
      await page.locator('.library-cover img').first().waitFor();
      await shot(`restart-done-${width}x${height}`);
    }
    await page.setViewportSize({ width: 1280, height: 800 });
    // A further start finds nothing to do.
    await open('/library');
    await card(all[0].title).waitFor();
    await page.waitForTimeout(500);
    assert.equal(await status.count(), 0);
  });
});
