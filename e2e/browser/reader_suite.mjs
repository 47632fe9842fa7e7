// Browser suite of the PDF reader against the real core: a real multi-page book (texlive's
// source2e.pdf), selections and captures that become cards, find, jumps and the saved position.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { buildTextPdf } from './fixtures/pdfText.mjs';
import { call, close, launch, noticeShown, open, shot } from './harness.mjs';
import { until } from './waits.mjs';

const BOOK = '/usr/share/doc/texlive-doc/latex/base/source2e.pdf';

let page;
let books;
let notebook;
let book;
let broken;
let oneLine;
let spoken;
const ONE_LINE = 'Tides rise twice a day along the quiet northern shore';
const SENTENCES = ['Cats nap on warm sills.', 'Dogs run along the river.', 'Birds sing before the dawn.'];

const button = (name) => page.getByRole('button', { name, exact: true });
const pageField = () => page.getByRole('textbox', { name: /^Page \d+ of \d+/ });
const cardsOfBook = async () => (await call('list_cards', { notebookId: notebook })).filter((c) => c.documentId === book.id);
const popover = () => page.getByLabel('Selection actions');
const bar = () => page.getByRole('toolbar', { name: 'Read aloud' });

async function openReader(docId) {
  await open(`/notebook/${notebook}?doc=${docId}&view=reader`);
  await page.locator('.pdf-reader').waitFor();
}

// source2e's pages are A4: 595.276 points wide, 96 CSS px for every 72 points when shown as printed.
const PRINTED_WIDTH = (595.276 * 96) / 72;
const zoomFigure = () => page.locator('.pdf-toolbar-percent').textContent();
/** The zoom figure page `n`'s drawn width gives: its size against the printed size. */
const percentOf = async (n) => `${Math.round(((await page.locator(`.pdf-page[data-page="${n}"]`).boundingBox()).width / PRINTED_WIDTH) * 100)}%`;

async function waitForPage(n) {
  await page.locator(`.pdf-page[data-page="${n}"] .textLayer span`).first().waitFor();
}

async function goTo(n) {
  await pageField().click();
  await pageField().fill(String(n));
  await pageField().press('Enter');
  await waitForPage(n);
  await page.waitForFunction((p) => /^Page (\d+) of/.exec(document.querySelector('.pdf-page-field input')?.getAttribute('aria-label') ?? '')?.[1] === String(p), n);
}

/** Drags the mouse across the words of one text-layer span that holds `word`, on page `n`. */
async function selectWord(n, word) {
  const span = page.locator(`.pdf-page[data-page="${n}"] .textLayer span`, { hasText: word }).first();
  await span.scrollIntoViewIfNeeded();
  const box = await span.boundingBox();
  await page.mouse.move(box.x + 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2, { steps: 4 });
  await page.mouse.move(box.x + box.width - 2, box.y + box.height / 2, { steps: 4 });
  await page.mouse.up();
}

/** The elements around the page column that are scrolled away from their start. */
const scrolledAroundViewer = () =>
  page.evaluate(() => {
    const out = [];
    for (let e = document.querySelector('.pdf-viewer')?.parentElement; e; e = e.parentElement) {
      if (e.scrollTop !== 0 || e.scrollLeft !== 0) out.push(`${e.tagName.toLowerCase()}.${e.className}: ${e.scrollLeft},${e.scrollTop}`);
    }
    return out;
  });

/** Presses the popover's Excerpt and answers the card it makes. */
async function excerptCard() {
  await popover().waitFor();
  const known = new Set((await cardsOfBook()).map((c) => c.id));
  await button('Excerpt').click();
  return until(async () => (await cardsOfBook()).find((c) => !known.has(c.id)), 'a card made');
}

/** The box of the first element matching `selector` on page `n`, in fractions of the page. */
const boxOnPage = (n, selector) =>
  page.evaluate(
    ([n, selector]) => {
      const p = document.querySelector(`.pdf-page[data-page="${n}"]`).getBoundingClientRect();
      const b = document.querySelector(`.pdf-page[data-page="${n}"] ${selector}`).getBoundingClientRect();
      return { x: (b.x - p.x) / p.width, y: (b.y - p.y) / p.height, w: b.width / p.width, h: b.height / p.height };
    },
    [n, selector],
  );

const assertSameBox = (got, want, what) => {
  for (const k of ['x', 'y', 'w', 'h']) assert.ok(Math.abs(got[k] - want[k]) < 0.01, `${what} ${k}: ${got[k]} vs ${want[k]}`);
};

async function turn(direction, rotation) {
  await button('Page view').click();
  await page.getByRole('menuitem', { name: new RegExp(`^${direction}`) }).click();
  await page.locator(`.pdf-page[data-page="40"] .textLayer[data-main-rotation="${rotation}"]`).waitFor();
  await waitForPage(40);
}

async function pageBox(n) {
  const el = page.locator(`.pdf-page[data-page="${n}"]`);
  await el.scrollIntoViewIfNeeded();
  return el.boundingBox();
}

before(async () => {
  assert.ok(existsSync(BOOK), `${BOOK} is missing (scripts/setup.sh installs texlive-latex-base-doc)`);
  books = mkdtempSync(join(tmpdir(), 'kestrovan-reader-'));
  writeFileSync(join(books, 'Broken Book.pdf'), '%PDF-1.4\nthis is not really a PDF\n');
  writeFileSync(join(books, 'One Line.pdf'), buildTextPdf({ lines: () => [ONE_LINE], fontSize: 18 }));
  writeFileSync(join(books, 'Spoken Marks.pdf'), buildTextPdf({ lines: () => SENTENCES, fontSize: 18 }));
  const session = await launch('/library', { shotPrefix: 'reader-' });
  page = session.page;
  const imported = await call('import_documents', {
    paths: [BOOK, join(books, 'Broken Book.pdf'), join(books, 'One Line.pdf'), join(books, 'Spoken Marks.pdf')],
  });
  [book, broken, oneLine, spoken] = imported.map((o) => o.document);
  notebook = (await call('create_notebook', { title: 'LaTeX sources' })).id;
  for (const d of [book, broken, oneLine, spoken]) await call('attach_document_to_notebook', { notebookId: notebook, documentId: d.id });
});

after(async () => {
  await close();
  rmSync(books, { recursive: true, force: true });
});


/**
 * How a highlight looks on screen: `tint`, the mean change of the pixels it covers against the same
 * place with it hidden (0 to 255), and `contrast`, the spread of luminance under it (the text on its
 * paper), both read from screenshots of its box.
 */
async function highlightLook(highlight) {
  await highlight.scrollIntoViewIfNeeded();
  const clip = await highlight.boundingBox();
  const shown = await page.screenshot({ clip });
  await highlight.evaluate((el) => (el.style.visibility = 'hidden'));
  const bare = await page.screenshot({ clip });
  await highlight.evaluate((el) => (el.style.visibility = ''));
  return page.evaluate(
    async ([a, b]) => {
      const pixels = async (base64) => {
        const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
        const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
        const context = canvas.getContext('2d');
        context.drawImage(bitmap, 0, 0);
        return context.getImageData(0, 0, bitmap.width, bitmap.height).data;
      };
      const [on, off] = [await pixels(a), await pixels(b)];
      let change = 0;
      const light = [];
      for (let i = 0; i < on.length; i += 4) {
        change += (Math.abs(on[i] - off[i]) + Math.abs(on[i + 1] - off[i + 1]) + Math.abs(on[i + 2] - off[i + 2])) / 3;
        light.push(0.2126 * on[i] + 0.7152 * on[i + 1] + 0.0722 * on[i + 2]);
      }
      light.sort((x, y) => x - y);
      const at = (q) => light[Math.min(light.length - 1, Math.floor(q * light.length))];
      return { tint: change / (on.length / 4), contrast: at(0.98) - at(0.02) };
    },
    [shown.toString('base64'), bare.toString('base64')],
  );
}

describe('pdf reader', () => {
  it('opens the book, stores its chapters and page index, turns and zooms pages', async () => {
    await openReader(book.id);
    await waitForPage(1);
    const count = await page.evaluate(() => document.querySelector('.pdf-page-count')?.textContent);
    assert.match(count ?? '', /^\/ \d{3,4}$/);
    await shot('open-1280');
    // Nothing pdf.js adds to the page makes the document taller or wider than the window.
    for (const size of [{ width: 1280, height: 800 }, { width: 900, height: 600 }]) {
      await page.setViewportSize(size);
      const extent = await page.evaluate(() => ({
        height: document.documentElement.scrollHeight,
        width: document.documentElement.scrollWidth,
        window: [innerWidth, innerHeight],
      }));
      assert.ok(extent.height <= size.height && extent.width <= size.width, `document ${extent.width} x ${extent.height} in ${extent.window}`);
    }
    await page.setViewportSize({ width: 1280, height: 800 });

    // Opening indexes the book once, from the page texts the reader shares with find.
    await until(() => call('is_document_indexed', { documentId: book.id }), 'the book indexed', { every: 500 });
    const chapters = await call('list_document_chapters', { documentId: book.id });
    assert.ok(chapters.length >= 2, `chapters: ${chapters.length}`);
    assert.ok(chapters.every((c, i) => i === 0 || c.pageStart > chapters[i - 1].pageStart));
    const hits = await call('search_document_content', { query: 'documentclass', limit: 5 });
    assert.ok(hits.some((h) => h.documentId === book.id), 'the page index answers for the book');

    await goTo(12);
    await shot('page-12');
    const before = (await pageBox(12)).width;
    const fitted = await zoomFigure();
    assert.equal(fitted, await percentOf(12));
    await button('Zoom in').click();
    await page.waitForFunction((w) => document.querySelector('.pdf-page[data-page="12"]')?.getBoundingClientRect().width > w * 1.1, before);
    await page.waitForFunction((f) => document.querySelector('.pdf-toolbar-percent')?.textContent !== f, fitted);
    assert.equal(await zoomFigure(), await percentOf(12));
    assert.match(await pageField().getAttribute('aria-label'), /^Page 12 of/);
    await button('Zoom out').click();
    await page.waitForFunction((f) => document.querySelector('.pdf-toolbar-percent')?.textContent === f, fitted);
  });

  it('finds a word and flashes it on its page', async () => {
    await button('Find in document').click();
    const field = page.getByRole('searchbox', { name: 'Find in document' });
    // The panel starts right under the tabs (no hidden tab takes room above it).
    const [tabs, box] = await Promise.all([page.locator('.reader-sidebar-head').boundingBox(), field.boundingBox()]);
    assert.ok(box.y - (tabs.y + tabs.height) < 24, `find field ${box.y - (tabs.y + tabs.height)} px under the tabs`);
    await field.fill('NFSS');
    await page.getByText(/^\d+ match(es)?$/).waitFor();
    await shot('find');
    const first = page.locator('.find-result').first();
    const label = await first.locator('.find-result-label').textContent();
    const target = Number(label.replace('p.', ''));
    await first.click();
    // The word found is marked, not the whole line of text it sits in.
    const marked = await page.waitForFunction(() => {
      const [range] = [...(CSS.highlights.get('search-flash') ?? [])];
      return range ? [range.toString(), range.startContainer.parentElement?.closest('[data-page]')?.dataset.page] : null;
    });
    assert.deepEqual(await marked.jsonValue(), ['NFSS', String(target)]);
    assert.match(await pageField().getAttribute('aria-label'), new RegExp(`^Page ${target} of`));
    // Only the page column scrolls to the match: the window and the panes around it stay put.
    await page.waitForTimeout(800);
    assert.deepEqual(await scrolledAroundViewer(), []);
    await button('Close reader sidebar').click();
  });

  it('shows the pages as thumbnails in the sidebar, a few drawn at a time, and a click opens a page', async () => {
    await goTo(3);
    await button('Reader sidebar').click();
    const strip = page.getByRole('group', { name: 'Page thumbnails' });
    await strip.waitFor();
    const drawn = () =>
      page.locator('.pdf-thumbnails canvas[data-thumbnail-page]').evaluateAll((cs) =>
        cs.map((c) => ({ page: Number(c.dataset.thumbnailPage), pixels: c.width * c.height, css: c.getBoundingClientRect().width })),
      );
    await page.waitForFunction(() => document.querySelector('.pdf-thumbnails canvas[data-thumbnail-page="3"]')?.width > 0);
    assert.equal(await strip.getByRole('button', { name: 'Page 3', exact: true }).getAttribute('aria-current'), 'page');
    await shot('thumbnails-1280');
    const pages = Number((await page.evaluate(() => document.querySelector('.pdf-page-count')?.textContent)).replace('/ ', ''));
    const atStart = await drawn();
    assert.ok(atStart.length > 0 && atStart.length <= 24, `thumbnails mounted at the start: ${atStart.length} of ${pages}`);

    // To the end of the book: still only the rows near the view, the last page among them, each small.
    await strip.evaluate((el) => (el.scrollTop = el.scrollHeight));
    const last = strip.getByRole('button', { name: `Page ${pages}`, exact: true });
    await last.waitFor();
    await page.waitForFunction((n) => document.querySelector(`.pdf-thumbnails canvas[data-thumbnail-page="${n}"]`)?.width > 0, pages);
    const atEnd = await drawn();
    assert.ok(atEnd.length <= 24 && atEnd.every((t) => t.page > pages - 40), `thumbnails at the end: ${atEnd.map((t) => t.page)}`);
    for (const t of atEnd) {
      assert.ok(Math.abs(t.css - 112) <= 1, `thumbnail ${t.page} is ${t.css} px wide`);
      assert.ok(t.pixels > 0 && t.pixels <= 2 ** 24, `thumbnail ${t.page}: ${t.pixels} pixels`);
    }

    const target = pages - 3;
    await strip.getByRole('button', { name: `Page ${target}`, exact: true }).click();
    await waitForPage(target);
    await page.waitForFunction((p) => new RegExp(`^Page ${p} of`).test(document.querySelector('.pdf-page-field input')?.getAttribute('aria-label') ?? ''), target);
    assert.equal(await strip.getByRole('button', { name: `Page ${target}`, exact: true }).getAttribute('aria-current'), 'page');
    await page.setViewportSize({ width: 900, height: 600 });
    await shot('thumbnails-900');
    await page.setViewportSize({ width: 1280, height: 800 });
    await button('Close reader sidebar').click();
  });

  it('makes an excerpt card from a selection, with its anchor and highlight', async () => {
    await goTo(5);
    await selectWord(5, 'the');
    await popover().waitFor();
    await shot('popover');
    const selected = await page.evaluate(() => window.getSelection()?.toString().trim());
    await button('Excerpt').click();
    await popover().waitFor({ state: 'hidden' });
    const cards = await until(async () => {
      const now = await cardsOfBook();
      return now.length > 0 && now;
    }, 'a card made');
    assert.equal(cards.length, 1);
    const anchor = JSON.parse(cards[0].anchor);
    assert.equal(anchor.kind, 'pdf');
    assert.equal(anchor.page, 5);
    assert.ok(anchor.rects.length >= 1 && anchor.rects.every((r) => r.w > 0 && r.h > 0 && r.x >= 0 && r.x + r.w <= 1));
    assert.equal(anchor.quote.exact, selected);
    assert.equal(cards[0].color, 'yellow');
    await page.locator(`.pdf-page[data-page="5"] .pdf-highlight[data-card-id="${cards[0].id}"]`).waitFor();
    await shot('excerpt-highlight');
    // The highlight in every page tone: its colour shows on the page, and the text under it stays
    // readable (the night page is inverted, where a darkening blend would all but hide the colour).
    const highlight = page.locator(`.pdf-page[data-page="5"] .pdf-highlight[data-card-id="${cards[0].id}"]`);
    for (const tone of ['Sepia', 'Night', 'Paper']) {
      await button('Page view').click();
      await page.getByRole('menuitemradio', { name: new RegExp(`^${tone}`) }).click();
      await page.waitForFunction((t) => document.querySelector('.pdf-reader')?.dataset.tone === t, tone.toLowerCase());
      await page.keyboard.press('Escape');
      const { tint, contrast } = await highlightLook(highlight);
      await shot(`excerpt-highlight-${tone.toLowerCase()}`);
      assert.ok(tint >= 12, `${tone}: the highlight's colour shows (mean change ${tint.toFixed(1)})`);
      assert.ok(contrast >= 60, `${tone}: the text under the highlight stays readable (contrast ${contrast.toFixed(0)})`);
    }
    // And in the dark theme (the app follows the system's scheme by default).
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForFunction(() => document.documentElement.classList.contains('dark'));
    await shot('excerpt-highlight-dark');
    await page.emulateMedia({ colorScheme: 'light' });
  });

  it('captures an area and a lasso region as PNG cards', async () => {
    await goTo(7);
    const images = async () => (await cardsOfBook()).filter((c) => c.excerptImage);
    const box = await pageBox(7);

    await button('Area excerpt').click();
    await page.mouse.move(box.x + box.width * 0.15, box.y + 120);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.85, box.y + 260, { steps: 6 });
    await page.mouse.up();
    await popover().waitFor();
    await shot('area-popover');
    await page.getByRole('button', { name: 'green marker' }).click();
    await page.waitForFunction(() => !document.querySelector('.region-capture'));
    const [area] = await until(async () => {
      const made = await images();
      return made.length >= 1 && made;
    }, 'an area card');
    assert.ok(area, 'area card made');
    const areaAnchor = JSON.parse(area.anchor);
    assert.equal(areaAnchor.page, 7);
    assert.equal(areaAnchor.rects.length, 1);
    assert.equal(areaAnchor.polygon, undefined);
    assert.equal(areaAnchor.quote, undefined);
    assert.match(area.excerptImage, /\.png$/);
    assert.equal(area.color, 'green');
    assert.ok((area.excerptText ?? '').length > 0, 'the area holds text');

    await page.keyboard.press('Shift+R');
    const cx = box.x + box.width / 2;
    const cy = box.y + 420;
    await page.mouse.move(cx + 120, cy);
    await page.mouse.down();
    for (let a = 0; a <= 40; a++) {
      const t = (a / 40) * 2 * Math.PI;
      await page.mouse.move(cx + 120 * Math.cos(t), cy + 70 * Math.sin(t));
    }
    await page.mouse.up();
    await popover().waitFor();
    await page.keyboard.press('4');
    const lasso = await until(async () => (await images()).find((c) => c.id !== area.id), 'a lasso card');
    assert.ok(lasso, 'lasso card made');
    const lassoAnchor = JSON.parse(lasso.anchor);
    assert.ok(lassoAnchor.polygon.length >= 3);
    assert.equal(lassoAnchor.rects.length, 1);
    const data = await call('get_data_paths');
    const png = await page.evaluate(async (p) => (await fetch(`/asset${p}`)).status, `${data.imagesDir}/${lasso.excerptImage}`);
    assert.equal(png, 200, 'the PNG is stored in the images folder');
    await page.locator(`.pdf-page[data-page="7"] polygon[data-card-id="${lasso.id}"]`).waitFor();
    await shot('captures');

    // An area at the bottom of the view: its popover opens above it, not over it.
    const view = page.viewportSize();
    const low = { left: box.x + box.width * 0.2, top: view.height - 200, right: box.x + box.width * 0.8, bottom: view.height - 30 };
    await page.keyboard.press('r');
    await page.mouse.move(low.left, low.top);
    await page.mouse.down();
    await page.mouse.move(low.right, low.bottom, { steps: 6 });
    await page.mouse.up();
    await popover().waitFor();
    await page.waitForTimeout(200);
    const over = await popover().boundingBox();
    const apart = over.y + over.height <= low.top + 1 || over.y >= low.bottom - 1;
    assert.ok(apart, `the popover ${JSON.stringify(over)} covers the area ${JSON.stringify(low)}`);
    await shot('area-popover-low');
    await page.keyboard.press('Escape');
    await popover().waitFor({ state: 'hidden' });
    await page.keyboard.press('r');
  });

  it('keeps the selection popover inside the reader, off the navigation rail, in a narrow split view', async () => {
    await page.setViewportSize({ width: 900, height: 600 });
    try {
      await open(`/notebook/${notebook}?doc=${book.id}&view=split`);
      await page.locator('.pdf-reader').waitFor();
      await goTo(5);
      // The first span of a line at the page's left edge: a popover centred under it would reach the rail.
      const first = await page.evaluate(() => {
        const spans = [...document.querySelectorAll('.pdf-page[data-page="5"] .textLayer span')].filter(
          (s) => s.firstChild?.nodeType === Node.TEXT_NODE && s.textContent.trim().length > 2 && s.getBoundingClientRect().width > 0,
        );
        const leftmost = spans.reduce((a, b) => (b.getBoundingClientRect().left < a.getBoundingClientRect().left ? b : a));
        leftmost.scrollIntoView({ block: 'center' });
        const r = leftmost.getBoundingClientRect();
        return { x: r.left, y: r.top + r.height / 2, w: Math.min(r.width, 40) };
      });
      await page.mouse.move(first.x + 1, first.y);
      await page.mouse.down();
      await page.mouse.move(first.x + first.w, first.y, { steps: 4 });
      await page.mouse.up();
      await popover().waitFor();
      await page.waitForTimeout(200);
      const [shown, reader] = await Promise.all([popover().boundingBox(), page.locator('.pdf-reader').boundingBox()]);
      await shot('popover-narrow-split');
      assert.ok(shown.x >= reader.x, `the popover starts at ${shown.x}, the reader at ${reader.x}`);
      await page.keyboard.press('Escape');
    } finally {
      await page.setViewportSize({ width: 1280, height: 800 });
      await openReader(book.id);
    }
  });

  it('jumps from a card back to its place and reopens at the saved position', async () => {
    await goTo(30);
    const [card] = (await cardsOfBook()).filter((c) => !c.excerptImage);
    await button('Reader sidebar').click();
    await page.getByRole('tab', { name: 'Excerpts' }).click();
    await page.locator('.reader-sidebar .excerpt').first().click();
    await waitForPage(5);
    await page.waitForFunction(() => /^Page 5 of/.test(document.querySelector('.pdf-page-field input')?.getAttribute('aria-label') ?? ''));
    assert.ok(card);
    await page.locator(`.pdf-highlight[data-card-id="${card.id}"]`).first().waitFor();
    await shot('card-jump');

    await goTo(37);
    // The place is saved after a quiet second.
    const stored = () => call('list_documents').then((all) => JSON.parse(all.find((d) => d.id === book.id).readingPosition ?? 'null'));
    await until(async () => (await stored())?.page === 37, 'page 37 saved').catch(async (error) => assert.fail(`${error.message}: ${JSON.stringify(await stored())}`));
    await openReader(book.id);
    await waitForPage(37);
    await page.waitForFunction(() => /^Page 37 of/.test(document.querySelector('.pdf-page-field input')?.getAttribute('aria-label') ?? ''));
    assert.equal(await page.getByRole('tab', { name: 'Excerpts', selected: true }).count(), 1, 'the sidebar tab is kept');
    await shot('reopened');
    await page.setViewportSize({ width: 900, height: 600 });
    await shot('reopened-900');
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  it('a selection across two pages is one card highlighted on both; turned pages keep the places', async () => {
    await goTo(40);
    // The end of page 40 and the top of page 41 in the view at once.
    await page.evaluate(() => {
      const scroller = document.querySelector('.pdf-viewer');
      const bottom = document.querySelector('.pdf-page[data-page="40"]').getBoundingClientRect().bottom;
      const view = scroller.getBoundingClientRect();
      scroller.scrollTop += bottom - (view.top + view.height / 2);
    });
    await waitForPage(41);
    const edgeSpan = (n, last) =>
      page.evaluate(
        ([n, last]) => {
          const spans = [...document.querySelectorAll(`.pdf-page[data-page="${n}"] .textLayer span`)]
            .filter((s) => s.firstChild?.nodeType === Node.TEXT_NODE && /\w/.test(s.textContent))
            .map((s) => s.getBoundingClientRect())
            .filter((r) => r.width > 4);
          spans.sort((a, b) => (last ? b.bottom - a.bottom : a.top - b.top));
          const r = spans[0];
          return { x: r.x, y: r.y, width: r.width, height: r.height };
        },
        [n, last],
      );
    const from = await edgeSpan(40, true);
    const to = await edgeSpan(41, false);
    await page.mouse.move(from.x + 1, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(from.x + from.width / 2, from.y + from.height, { steps: 4 });
    await page.mouse.move(to.x + to.width - 1, to.y + to.height / 2, { steps: 12 });
    await page.mouse.up();
    const card = await excerptCard();
    const anchor = JSON.parse(card.anchor);
    assert.equal(anchor.page, 40);
    assert.deepEqual(anchor.continues.map((c) => c.page), [41]);
    for (const n of [40, 41]) await page.locator(`.pdf-page[data-page="${n}"] .pdf-highlight[data-card-id="${card.id}"]`).first().waitFor();
    await shot('two-pages');

    // Turned right: the box of page 40 is painted where the turn puts it.
    await turn('Right', 90);
    const r = anchor.rects[0];
    assertSameBox(await boxOnPage(40, `.pdf-highlight[data-card-id="${card.id}"]`), { x: 1 - r.y - r.h, y: r.x, w: r.h, h: r.w }, 'turned highlight');
    await shot('turned');

    // A word selected on the turned page is stored unturned: upright again, its box covers the word.
    const word = page.locator('.pdf-page[data-page="40"] .textLayer span', { hasText: /^[A-Za-z]{4,}$/ }).first();
    await word.scrollIntoViewIfNeeded();
    const text = await word.textContent();
    const w = await word.boundingBox();
    await page.mouse.move(w.x + w.width / 2, w.y + 2);
    await page.mouse.down();
    await page.mouse.move(w.x + w.width / 2, w.y + w.height - 2, { steps: 6 });
    await page.mouse.up();
    const upright = JSON.parse((await excerptCard()).anchor);
    assert.equal(upright.quote.exact, text);
    await turn('Left', 0);
    const span = page.locator('.pdf-page[data-page="40"] .textLayer span', { hasText: new RegExp(`^${text}$`) }).first();
    await span.evaluate((s) => s.setAttribute('data-chosen', ''));
    assertSameBox(upright.rects[0], await boxOnPage(40, '.textLayer span[data-chosen]'), 'stored box of the word');
  });

  it('a pointer click on a popover action keeps the selection, on a one-line page and in dense text', async () => {
    /** Drags across the whole line of spans that holds `word` on page `n`; answers the selected text. */
    const selectLine = async (n, word) => {
      await page.waitForFunction(
        ([n, word]) => [...document.querySelectorAll(`.pdf-page[data-page="${n}"] .textLayer span`)].some((s) => s.textContent.includes(word)),
        [n, word],
      );
      const line = await page.evaluate(
        ([n, word]) => {
          const spans = [...document.querySelectorAll(`.pdf-page[data-page="${n}"] .textLayer span`)].filter(
            (s) => s.firstChild?.nodeType === Node.TEXT_NODE && s.getBoundingClientRect().width > 0,
          );
          const span = spans.find((s) => s.textContent.includes(word));
          span.scrollIntoView({ block: 'center' });
          const hit = span.getBoundingClientRect();
          const mid = hit.top + hit.height / 2;
          const row = spans.map((s) => s.getBoundingClientRect()).filter((r) => r.top < mid && r.bottom > mid);
          return { left: Math.min(...row.map((r) => r.left)), right: Math.max(...row.map((r) => r.right)), y: mid };
        },
        [n, word],
      );
      await page.mouse.move(line.left + 1, line.y);
      await page.mouse.down();
      await page.mouse.move((line.left + line.right) / 2, line.y, { steps: 4 });
      await page.mouse.move(line.right - 1, line.y, { steps: 4 });
      await page.mouse.up();
      await popover().waitFor();
      await page.waitForTimeout(100);
      return page.evaluate(() => window.getSelection().toString().trim());
    };
    const pointerClick = async (name) => {
      const box = await popover().getByRole('button', { name, exact: true }).boundingBox();
      // Well right of the button's middle: a release there once pulled the selection's end back to it.
      await page.mouse.click(box.x + box.width * 0.8, box.y + box.height / 2);
    };
    const places = [
      { doc: oneLine, n: 1, word: 'Tides' },
      { doc: book, n: 40, word: ' the ' },
    ];
    for (const { doc, n, word } of places) {
      await openReader(doc.id);
      if (n > 1) await goTo(n);
      await waitForPage(n);
      for (const panel of ['Explain selection', 'Translate selection']) {
        const selected = await selectLine(n, word);
        if (doc === oneLine) assert.equal(selected, ONE_LINE);
        await pointerClick(panel);
        await page.locator('.selection-popover.has-panel').waitFor();
        await page.waitForTimeout(300);
        assert.equal(await page.evaluate(() => window.getSelection().toString().trim()), selected, `${panel}: the selection stays`);
        assert.equal(await page.locator('.selection-popover.has-panel').count(), 1, `${panel}: the panel stays open`);
        await shot(`popover-${panel.split(' ')[0].toLowerCase()}-${n}`);
        await page.keyboard.press('Escape');
        await popover().waitFor({ state: 'hidden' });
      }
      for (const action of ['Excerpt', 'Excerpt with a note', 'coral marker']) {
        const selected = await selectLine(n, word);
        const known = new Set((await call('list_cards', { notebookId: notebook })).map((c) => c.id));
        await pointerClick(action);
        const made = await until(async () => (await call('list_cards', { notebookId: notebook })).find((c) => !known.has(c.id)), `${action}: a card`);
        assert.equal(JSON.parse(made.anchor).quote.exact, selected, `${action}: the card holds the selection`);
        if (action === 'Excerpt with a note') {
          await page.getByRole('dialog').first().waitFor();
          await page.keyboard.press('Escape');
        }
      }
    }
  });

  it('a digit while a page is read aloud makes a card of the spoken sentence; its flight starts before the core answers', async () => {
    const cardsOf = async () => (await call('list_cards', { notebookId: notebook })).filter((c) => c.documentId === spoken.id);
    const newCard = async (known) => until(async () => (await cardsOf()).find((c) => !known.has(c.id)), 'a card made');
    // Slow speech leaves time for the steps below; split view shows the map the flight goes to.
    await page.evaluate(() => localStorage.setItem('kestrovan.reading', JSON.stringify({ ...JSON.parse(localStorage.getItem('kestrovan.reading') ?? '{}'), ttsRate: 0.5 })));
    await open(`/notebook/${notebook}?doc=${spoken.id}&view=split`);
    await waitForPage(1);
    await page.evaluate(() => {
      window.flights = [];
      new MutationObserver((changes) => {
        for (const change of changes) for (const node of change.addedNodes) if (node.classList?.contains('excerpt-flight')) window.flights.push(node.style.background);
      }).observe(document.body, { childList: true });
    });
    const spokenLine = () => page.locator('.read-aloud-line').textContent();

    // Idle: a digit marks nothing.
    await page.locator('.pdf-reader-view').click({ position: { x: 5, y: 5 } });
    await page.keyboard.press('1');
    await page.waitForTimeout(300);
    assert.equal((await cardsOf()).length, 0, 'no card while nothing is read');

    await button('Read aloud').click();
    await page.waitForFunction((t) => document.querySelector('.read-aloud-line')?.textContent === t, SENTENCES[0]);
    await page.waitForFunction(() => CSS.highlights.get('tts-speaking')?.size > 0);
    let known = new Set((await cardsOf()).map((c) => c.id));
    // Each sentence is one line, one span of the text layer.
    const said = SENTENCES.indexOf(await spokenLine());
    assert.ok(said >= 0);
    const sentenceBox = await boxOnPage(1, `.textLayer span:nth-of-type(${said + 1})`);
    await page.keyboard.press('3');
    const marked = await newCard(known);
    assert.equal(marked.color, 'blue');
    const anchor = JSON.parse(marked.anchor);
    // The sentence being read when the key was pressed, or the next one if speech had moved on.
    const sentence = anchor.quote.exact;
    assert.ok([SENTENCES[said], SENTENCES[said + 1]].includes(sentence), `card of "${sentence}" while "${SENTENCES[said]}" was read`);
    assert.equal(marked.excerptText, sentence);
    assert.equal(anchor.kind, 'pdf');
    assert.equal(anchor.page, 1);
    assert.equal(anchor.rects.length, 1);
    if (sentence === SENTENCES[said]) assertSameBox(anchor.rects[0], sentenceBox, 'the spoken sentence box');
    assert.equal(await page.evaluate(() => window.flights.length), 1, 'one flight');
    assert.equal(await page.evaluate(() => localStorage.getItem('kestrovan.defaultMarker')), 'blue');
    await page.locator(`.pdf-page[data-page="1"] .pdf-highlight[data-card-id="${marked.id}"]`).waitFor();
    await shot('spoken-card');

    // With a selection waiting, a digit is the popover's colour for that selection, not a mark.
    await bar().getByRole('button', { name: 'Pause' }).click();
    await selectWord(1, 'Birds');
    await popover().waitFor();
    known = new Set((await cardsOf()).map((c) => c.id));
    await page.keyboard.press('2');
    const selected = await newCard(known);
    assert.equal(JSON.parse(selected.anchor).quote.exact, SENTENCES[2]);
    assert.equal(selected.color, 'coral');
    await page.waitForTimeout(300);
    assert.equal((await cardsOf()).length, known.size + 1, 'no card of the spoken sentence beside it');

    // The flight starts at once; a card the core refuses is told afterwards.
    await bar().getByRole('button', { name: 'Resume' }).click();
    await page.waitForFunction(() => CSS.highlights.get('tts-speaking')?.size > 0);
    let held;
    let ask;
    const asked = new Promise((resolve) => (ask = resolve));
    await page.route('**/ipc/create_excerpt', (route) => {
      held = route;
      ask();
    });
    const flightsBefore = await page.evaluate(() => window.flights.length);
    known = new Set((await cardsOf()).map((c) => c.id));
    await page.locator('.pdf-reader-view').click({ position: { x: 5, y: 5 } });
    const line = await spokenLine();
    await page.keyboard.press('5');
    await asked;
    await page.waitForFunction((n) => window.flights.length > n, flightsBefore);
    await held.fulfill({ status: 500, body: 'the disk is full' });
    await noticeShown('Could not create card: the disk is full');
    await page.unroute('**/ipc/create_excerpt');
    assert.equal((await cardsOf()).length, known.size, `no card for "${line}"`);
    await page.keyboard.press('Escape');
    await bar().waitFor({ state: 'hidden' });
    await openReader(book.id);
  });

  it('shows the real size as the zoom figure in split view with the sidebar open; a fit chosen after a zoom fits again', async () => {
    await open(`/notebook/${notebook}?doc=${book.id}&view=split`);
    await page.locator('.pdf-reader').waitFor();
    // The map beside the reader has zoom buttons of its own.
    const tool = (name) => page.locator('.pdf-reader').getByRole('button', { name, exact: true });
    // The book reopens where it was left, the page the core holds; the field reads page 1 until then.
    const left = JSON.parse((await call('get_document', { id: book.id })).readingPosition ?? 'null');
    const n = left?.kind === 'pdf' && left.page > 1 ? left.page : 1;
    await page.waitForFunction((p) => /^Page (\d+) of/.exec(document.querySelector('.pdf-page-field input')?.getAttribute('aria-label') ?? '')?.[1] === String(p), n);
    await waitForPage(n);
    const width = () => page.evaluate((n) => document.querySelector(`.pdf-page[data-page="${n}"]`)?.getBoundingClientRect().width, n);
    // The sidebar may be open already: its tab is kept per book.
    if ((await page.locator('.pdf-reader .reader-sidebar').count()) === 0) await tool('Reader sidebar').click();
    await page.locator('.pdf-reader .reader-sidebar').waitFor();
    // The column narrows with the sidebar; the figure follows the drawn page.
    await page.waitForFunction((n) => document.querySelector(`.pdf-page[data-page="${n}"]`)?.getBoundingClientRect().width < 700, n);
    await page.waitForTimeout(200);
    const narrow = await width();
    assert.equal(await zoomFigure(), await percentOf(n), `page ${narrow} px wide`);
    await shot('split-sidebar-zoom');

    const viewMenu = async () => {
      await tool('Page view').click();
      const item = page.getByRole('menuitemradio', { name: 'Fit width' });
      await item.waitFor();
      return item;
    };
    await tool('Zoom in').click();
    await page.waitForFunction(([n, w]) => document.querySelector(`.pdf-page[data-page="${n}"]`)?.getBoundingClientRect().width > w * 1.1, [n, narrow]);
    assert.equal(await zoomFigure(), await percentOf(n));
    const fitWidth = await viewMenu();
    assert.equal(await fitWidth.getAttribute('aria-checked'), 'false', 'a zoomed page is not fitted to the width');
    await fitWidth.click();
    await page.waitForFunction(([n, w]) => Math.abs(document.querySelector(`.pdf-page[data-page="${n}"]`)?.getBoundingClientRect().width - w) <= 1, [n, narrow]);
    assert.equal(await zoomFigure(), await percentOf(n));
    assert.equal(await (await viewMenu()).getAttribute('aria-checked'), 'true', 'fitted again');
    await page.keyboard.press('Escape');
    await tool('Close reader sidebar').click();
    await openReader(book.id);
  });

  it('shows an error in the pane for a book that cannot be opened', async () => {
    await openReader(broken.id);
    await page.getByRole('alert').filter({ hasText: 'This document could not be opened' }).waitFor();
    await noticeShown(/^Could not open document: /);
    assert.equal(await page.getByText('Opening…').count(), 0);
    await shot('broken');
  });
});
