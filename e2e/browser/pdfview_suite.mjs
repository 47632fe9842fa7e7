// The PDF viewer in Chromium on its own test page (ui/bench/pdf): drawing and the text layer for
// fonts the file does not embed and for Japanese text, the virtual list on a long book, zoom,
// the pixel cap, find flashes, sentence boxes, selection, capture and thumbnails.
// Needs no core: run.sh runs it like the other suites; KESTROVAN_URL is not used.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { buildCjkPdf, buildTextPdf } from './fixtures/pdfText.mjs';
import { artifactsDir, buildHarness, launchBrowser, serve, writeFixtures } from './pdfHarness.mjs';

const MAX_PIXELS = 2 ** 24;
const words = ['alpha', 'bravo', 'charlie', 'delta', 'echo', 'foxtrot', 'golf', 'hotel'];
const bodyLines = (i) => [
  `Chapter ${i + 1} quokka`,
  `The ${words[i % words.length]} line reads plainly on page ${i + 1}.`,
  'A second sentence sits below the first one.',
  'Marmalade and kettles close the page.',
];

/** `count` small filled squares over the page, a grey each. */
const heavyDrawing = (count) =>
  Array.from({ length: count }, (_, k) => `${(k % 50) / 100} g ${36 + (k % 270) * 2} ${36 + (Math.floor(k / 270) % 330) * 2} 1.5 1.5 re f`).join('\n');

const fixtures = writeFixtures({
  'times.pdf': buildTextPdf({ pages: 6, lines: bodyLines, font: 'Times-Roman', fontSize: 18 }),
  'long.pdf': buildTextPdf({ pages: 1000, lines: bodyLines }),
  'split.pdf': buildTextPdf({ lines: () => ['Plain opening line', ['Split marma', 'lade words here']], fontSize: 18 }),
  'cjk.pdf': buildCjkPdf({ lines: ['日本語の本文です', '東京と京都'] }),
  'poster.pdf': buildTextPdf({ pages: 2, lines: () => ['Poster heading'], fontSize: 200, size: [3000, 4000] }),
  // A page of many small squares (long to paint) between light pages.
  'heavy-second.pdf': buildTextPdf({ pages: 6, lines: bodyLines, drawing: (i) => (i === 1 ? heavyDrawing(60_000) : '') }),
  // Pages that each take a while to paint.
  'heavy-all.pdf': buildTextPdf({ pages: 40, lines: bodyLines, drawing: () => heavyDrawing(15_000) }),
  // Landscape sheets that ask to be shown upright through their own /Rotate entry.
  'own-rotate.pdf': buildTextPdf({ pages: 3, lines: bodyLines, size: [792, 612], rotate: 90 }),
});
const book = '/usr/share/doc/texlive-doc/latex/base/source2e.pdf';

if (!process.env.KESTROVAN_HARNESS_BUILT) buildHarness();
const server = await serve({ ...fixtures.files, 'source2e.pdf': book });
const shots = artifactsDir();
let browser;
let failures = 0;

const only = process.env.KESTROVAN_PDFVIEW_ONLY;

async function check(name, run, options) {
  if (only && !name.includes(only)) return;
  browser = await launchBrowser(options);
  try {
    const page = await browser.open(server.base);
    await run(page);
    assert.deepEqual(browser.errors, [], 'page errors');
    console.log(`ok   ${name}`);
  } catch (error) {
    failures += 1;
    console.log(`FAIL ${name}\n${error.stack ?? error}`);
  } finally {
    await browser.close();
  }
}

/** Turns capture on in `mode` and waits for its layer, which takes the pointer once it is drawn. */
async function captureMode(page, mode) {
  await page.evaluate((m) => window.harness.controls().setCapture(m), mode);
  await page.locator(`.region-capture[data-mode="${mode}"]`).waitFor();
}

const shot = (page, name) => page.screenshot({ path: join(shots, `pdfview-${name}.png`) });

/** Share of dark pixels in a box of page `n`'s canvas (fractions of the page). */
const darkShare = (page, n, box) =>
  page.evaluate(
    ([n, box]) => {
      const canvas = document.querySelector(`[data-page="${n}"] > canvas`);
      const context = canvas.getContext('2d');
      const x = Math.floor(box.x * canvas.width);
      const y = Math.floor(box.y * canvas.height);
      const data = context.getImageData(x, y, Math.ceil(box.w * canvas.width), Math.ceil(box.h * canvas.height)).data;
      let dark = 0;
      for (let i = 0; i < data.length; i += 4) if (data[i] + data[i + 1] + data[i + 2] < 300) dark += 1;
      return dark / (data.length / 4);
    },
    [n, box],
  );

/** From now on, `window.paintOrder` lists the page numbers in the order their pictures were painted. */
const notePaintOrder = (page) =>
  page.evaluate(() => {
    window.paintOrder = [];
    new MutationObserver((changes) => {
      for (const change of changes) {
        for (const node of change.addedNodes) if (node instanceof HTMLCanvasElement && node.parentElement?.dataset.page) window.paintOrder.push(Number(node.parentElement.dataset.page));
      }
    }).observe(document.getElementById('root'), { childList: true, subtree: true });
  });

const layerText = (page, n) => page.locator(`[data-page="${n}"] .textLayer`).innerText();

await check('a book whose fonts are not embedded draws its text and lays the text layer over it', async (page) => {
  await page.evaluate(() => window.harness.openViewer('/files/times.pdf'));
  assert.match(await layerText(page, 1), /Chapter 1 quokka/);
  // The heading's line: 72 pt from the left, about 90 pt from the top of a 612 x 792 page.
  assert.ok((await darkShare(page, 1, { x: 0.1, y: 0.08, w: 0.4, h: 0.05 })) > 0.03, 'heading drawn');
  assert.ok((await darkShare(page, 1, { x: 0.1, y: 0.6, w: 0.8, h: 0.3 })) < 0.001, 'empty lower page stays white');
  // The span of the heading covers the drawn heading.
  const span = await page.locator('[data-page="1"] .textLayer span', { hasText: 'Chapter 1 quokka' }).boundingBox();
  const pageBox = await page.locator('[data-page="1"]').boundingBox();
  assert.ok(Math.abs(span.x - pageBox.x - (72 / 612) * pageBox.width) < 4, `span starts at the text: ${span.x - pageBox.x}`);
  await shot(page, 'times-1280');
});

await check('books open while others are closing', async (page) => {
  assert.deepEqual(await page.evaluate(() => window.harness.openWhileClosing('/files/times.pdf')), []);
});

await check('Japanese text in a font that is not embedded draws through the shipped character maps', async (page) => {
  const cmaps = [];
  page.on('request', (r) => r.url().includes('/pdfjs/cmaps/') && cmaps.push(r.url()));
  await page.evaluate(() => window.harness.openViewer('/files/cjk.pdf'));
  assert.match(await layerText(page, 1), /日本語の本文です/);
  assert.ok(cmaps.some((u) => u.endsWith('UniJIS-UCS2-H.bcmap')), `character map fetched from the build: ${cmaps}`);
  assert.ok((await darkShare(page, 1, { x: 0.1, y: 0.08, w: 0.5, h: 0.06 })) > 0.03, 'glyphs drawn');
  await shot(page, 'cjk-1280');
});

await check('a 1,000-page book keeps a few pages drawn, jumps, reports positions and zooms in place', async (page) => {
  const opened = await page.evaluate(() => window.harness.openViewer('/files/long.pdf'));
  assert.equal(opened.pages, 1000);
  const stats = await page.evaluate(() => window.harness.canvasStats());
  assert.ok(stats.count <= 5, `canvases at the start: ${stats.count}`);

  await page.evaluate(() => window.harness.turn(500));
  assert.match(await layerText(page, 500), /Chapter 500 quokka/);
  const drawn = await page.locator('[data-page]').evaluateAll((els) => els.map((e) => Number(e.dataset.page)));
  assert.ok(drawn.includes(500) && drawn.length <= 8 && Math.min(...drawn) >= 497, `drawn pages ${drawn}`);
  assert.ok((await page.evaluate(() => window.harness.canvasStats())).count <= 8);
  const positions = await page.evaluate(() => window.harness.events.positions);
  assert.deepEqual(positions.at(-1), { kind: 'pdf', page: 500, offset: 0 });

  // Scrolling a quarter page down reports the offset once the jump's quiet time is over.
  await page.waitForTimeout(300);
  await page.evaluate(() => {
    const scroller = document.querySelector('.pdf-viewer');
    const item = document.querySelector('[data-page="500"]').parentElement;
    scroller.scrollTop += item.getBoundingClientRect().height / 4;
  });
  await page.waitForFunction(() => window.harness.events.positions.at(-1).offset > 0.2);
  const scrolled = await page.evaluate(() => window.harness.events.positions.at(-1));
  assert.equal(scrolled.page, 500);
  assert.ok(Math.abs(scrolled.offset - 0.25) < 0.02, `offset ${scrolled.offset}`);

  // Zoom: pages twice as wide, the same page and offset at the top, no position reported.
  const before = await page.evaluate(() => window.harness.events.positions.length);
  const width1 = (await page.locator('[data-page="500"]').boundingBox()).width;
  await page.evaluate(() => window.harness.controls().setProps({ zoom: 2 }));
  await page.waitForFunction(() => window.harness.fullyDrawn(500));
  await page.waitForTimeout(400);
  const box = await page.locator('[data-page="500"]').boundingBox();
  assert.ok(Math.abs(box.width - 2 * width1) <= 1, `zoomed width ${box.width} vs ${width1}`);
  const viewTop = (await page.locator('.pdf-viewer').boundingBox()).y;
  assert.ok(Math.abs(viewTop - box.y - 0.25 * (box.height + 16)) < 12, `page 500 keeps its offset: ${viewTop - box.y}`);
  const after = await page.evaluate(() => window.harness.events.positions);
  assert.equal(after.length, before, `zoom reports nothing: ${JSON.stringify(after.slice(before))}`);
  await shot(page, 'long-zoom2-1280');

  // On a busy machine every frame runs long: the zoom's own scrolls still report no place.
  await page.evaluate(() => {
    const frame = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (run) =>
      frame((time) => {
        run(time);
        const until = performance.now() + 300;
        while (performance.now() < until);
      });
  });
  await page.evaluate(() => window.harness.controls().setProps({ zoom: 1 }));
  // While the list lays itself out at the new zoom, page 500 may be out of it for a frame.
  await page.waitForFunction((w) => {
    const item = document.querySelector('[data-page="500"]');
    return item !== null && Math.abs(item.getBoundingClientRect().width - w) <= 1;
  }, width1);
  await page.waitForFunction(() => window.harness.fullyDrawn(500));
  await page.waitForTimeout(2000);
  const busy = await page.evaluate(() => window.harness.events.positions);
  assert.equal(busy.length, before, `zoom on a busy page reports nothing: ${JSON.stringify(busy.slice(before))}`);

  // A find's mark on a far page shows its three seconds from the view's arrival, however long the
  // smooth scroll's frames take.
  const far = 520;
  const text = await page.evaluate((p) => window.harness.pageText(p), far);
  const word = text.match(/\p{L}{4,}/u)[0];
  await page.evaluate(() => {
    window.__scrolledAt = performance.now();
    document.querySelector('.pdf-viewer').addEventListener('scroll', () => (window.__scrolledAt = performance.now()), { passive: true });
  });
  await page.evaluate(([p, o, w]) => window.harness.viewer().flashMatch(p, o, w), [far, text.indexOf(word), word]);
  const marked = () => page.evaluate(() => CSS.highlights.has('search-flash'));
  await page.waitForFunction(() => CSS.highlights.has('search-flash'), null, { timeout: 60_000 });
  // Landed: no scroll for a second.
  await page.waitForFunction(() => performance.now() - window.__scrolledAt > 1000, null, { polling: 100 });
  const landed = await page.evaluate(() => window.__scrolledAt);
  await page.waitForFunction((t) => performance.now() - t > 2900, landed, { polling: 50 });
  assert.ok(await marked(), 'the mark still shows 2.9 s after the view arrived');
  await page.waitForFunction(() => !CSS.highlights.has('search-flash'), null, { timeout: 10_000 });
});

await check('a zoom lays every page out at its new size from the first frame, before the page is drawn again', async (page) => {
  await page.evaluate(() => window.harness.openViewer('/files/heavy-all.pdf'));
  await page.evaluate(() => window.harness.turn(20));
  // Pages 19 to 21 drawn at the width given (their pictures as wide as their boxes).
  const drawn = (w) =>
    page.waitForFunction(
      (at) =>
        [19, 20, 21].every((n) => {
          const canvas = document.querySelector(`[data-page="${n}"] > canvas`);
          return window.harness.fullyDrawn(n) && Math.abs(canvas.getBoundingClientRect().width - at) <= 1;
        }),
      w,
      { timeout: 60_000 },
    );
  await page.waitForFunction(() => [19, 20, 21].every((n) => window.harness.fullyDrawn(n)), null, { timeout: 60_000 });
  // The width and height of each page shown.
  await page.evaluate(() => {
    window.pageBoxes = () => [...document.querySelectorAll('[data-page]')].map((e) => [e.getBoundingClientRect().width, e.getBoundingClientRect().height]);
  });
  const [width, height] = (await page.evaluate(() => window.pageBoxes()))[0];
  await page.evaluate(() => window.harness.controls().setProps({ zoom: 2 }));
  await drawn(2 * width);
  const before = await page.evaluate(() => window.harness.events.positions.length);
  // Every frame from the zoom back until the pages around page 20 are drawn again: the heights of
  // the pages shown, once the list has taken the new width.
  const frames = await page.evaluate(
    (w) =>
      new Promise((resolve) => {
        const seen = [];
        const watch = () => {
          const row = window.pageBoxes();
          if (row.every(([rowWidth]) => Math.abs(rowWidth - w) <= 1)) seen.push(row.map(([, h]) => h));
          if (seen.length > 1 && [19, 20, 21].every((n) => window.harness.fullyDrawn(n))) resolve(seen);
          else requestAnimationFrame(watch);
        };
        window.harness.controls().setProps({ zoom: 1 });
        requestAnimationFrame(watch);
      }),
    width,
  );
  const wrong = frames.flatMap((row, frame) => row.filter((h) => Math.abs(h - height) > 1).map((h) => `frame ${frame}: ${h}`));
  assert.deepEqual(wrong, [], `pages ${height} px tall at zoom 1`);
  await page.waitForTimeout(500);
  const after = await page.evaluate(() => window.harness.events.positions);
  assert.equal(after.length, before, `the zoom reports no place: ${JSON.stringify(after.slice(before))}`);
});

await check('a jump draws its page first, then the pages ahead of it, then those behind', async (page) => {
  await page.evaluate(() => window.harness.openViewer('/files/long.pdf'));
  await notePaintOrder(page);
  await page.evaluate(() => window.harness.turn(300));
  await page.waitForFunction(() => [298, 299, 301, 302].every((n) => window.harness.fullyDrawn(n)));
  // Pages near the opening one may still finish drawing on the way.
  const order = (await page.evaluate(() => window.paintOrder)).filter((n) => n > 10);
  const first = order.slice(0, 5);
  assert.equal(first[0], 300, `painted in the order ${order}`);
  assert.deepEqual(first.slice(1, 3).sort(), [301, 302], `ahead before behind: ${order}`);
  assert.deepEqual(first.slice(3).sort(), [298, 299], `then behind: ${order}`);
});

await check('of the pages ahead, the nearer paints first, though the one after it is quicker to paint', async (page) => {
  // From before the first page is drawn.
  await notePaintOrder(page);
  await page.evaluate(() => window.harness.openViewer('/files/heavy-second.pdf'));
  await page.waitForFunction(() => [2, 3].every((n) => window.harness.fullyDrawn(n)), null, { timeout: 60_000 });
  const order = await page.evaluate(() => window.paintOrder);
  assert.deepEqual(order.slice(0, 3), [1, 2, 3], `painted in the order ${order}`);
  // The squares are there: the heavy page was painted whole, not shown half done.
  assert.ok((await darkShare(page, 2, { x: 0.1, y: 0.5, w: 0.5, h: 0.3 })) > 0.05, 'squares drawn');
});

await check('a page zoomed wider than the view stays centred, with its margins on both sides', async (page) => {
  await page.evaluate(() => window.harness.openViewer('/files/times.pdf', { zoom: 2 }));
  /** The page's edges against the view's visible box (scroll bar left out). */
  const edges = () =>
    page.evaluate(() => {
      const scroller = document.querySelector('.pdf-viewer');
      const view = scroller.getBoundingClientRect();
      const box = document.querySelector('[data-page="1"]').getBoundingClientRect();
      return { left: box.left - view.left, right: view.left + scroller.clientWidth - box.right, width: box.width, view: scroller.clientWidth };
    });
  const opened = await edges();
  assert.ok(opened.width > opened.view, `zoomed page ${opened.width} in a view of ${opened.view}`);
  assert.ok(Math.abs(opened.left - opened.right) <= 2, `centred: ${opened.left} left, ${opened.right} right`);
  await shot(page, 'zoom2-centred-1280');

  await page.evaluate(() => (document.querySelector('.pdf-viewer').scrollLeft = 0));
  assert.equal(Math.round((await edges()).left), 24, 'left margin at the left end');
  await page.evaluate(() => (document.querySelector('.pdf-viewer').scrollLeft = 1e6));
  assert.equal(Math.round((await edges()).right), 24, 'right margin at the right end');

  // Zooming again from the middle keeps the middle.
  await page.evaluate(() => (document.querySelector('.pdf-viewer').scrollLeft = 1e6));
  await page.evaluate(() => {
    const s = document.querySelector('.pdf-viewer');
    s.scrollLeft = (s.scrollWidth - s.clientWidth) / 2;
  });
  // The viewer hears of a scroll in the next frame; a person's zoom comes later than that.
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  await page.evaluate(() => window.harness.controls().setProps({ zoom: 3 }));
  await page.waitForFunction((w) => document.querySelector('[data-page="1"]')?.getBoundingClientRect().width > w * 1.4, opened.width);
  const zoomed = await edges();
  assert.ok(Math.abs(zoomed.left - zoomed.right) <= 2, `centred at zoom 3: ${zoomed.left} left, ${zoomed.right} right`);
});

await check('pages with their own /Rotate are laid out as they are drawn: no blank under them, fit page fits', async (page) => {
  await page.evaluate(() => window.harness.openViewer('/files/own-rotate.pdf'));
  await page.waitForFunction(() => window.harness.fullyDrawn(2));
  /** Page, canvas and slot of pages 1 and 2, and the view's inner size. */
  const layout = () =>
    page.evaluate(() => {
      const scroller = document.querySelector('.pdf-viewer');
      const pages = [1, 2].map((n) => {
        const element = document.querySelector(`[data-page="${n}"]`);
        const canvas = element.querySelector(':scope > canvas').getBoundingClientRect();
        const box = element.getBoundingClientRect();
        const heading = [...element.querySelectorAll('.textLayer span')].find((s) => s.textContent.startsWith('Chapter')).getBoundingClientRect();
        return { height: box.height, slot: element.parentElement.getBoundingClientRect().height, canvas, headingLeft: (heading.left - box.left) / box.width };
      });
      return { pages, view: { width: scroller.clientWidth, height: scroller.clientHeight } };
    });
  // The page's /Rotate is not applied (stored places are in the page's unturned space): the sheet is
  // drawn landscape, and its slot is the drawing's height, not that of the page turned upright.
  const opened = await layout();
  for (const p of opened.pages) {
    assert.ok(p.canvas.width > p.canvas.height, `drawn ${p.canvas.width} x ${p.canvas.height}`);
    assert.ok(Math.abs(p.height - p.canvas.height) <= 1, `page ${p.height} px high around a drawing of ${p.canvas.height} px`);
    assert.ok(Math.abs(p.slot - p.height - 16) <= 1, `slot ${p.slot} px for a page of ${p.height} px`);
    assert.ok(Math.abs(p.headingLeft - 72 / 792) < 0.01, `text layer over the drawing: heading at ${p.headingLeft}`);
  }
  await shot(page, 'own-rotate-1280');

  // Fit page: the whole sheet in the view, as wide as the available height allows.
  await page.evaluate(() => window.harness.controls().setProps({ fit: 'page' }));
  await page.waitForFunction((w) => Math.abs(document.querySelector('[data-page="1"] > canvas')?.getBoundingClientRect().width - w) > 2, opened.pages[0].canvas.width);
  await page.waitForFunction(() => window.harness.fullyDrawn(1));
  const fitted = await layout();
  const available = fitted.view.height - 48 - 16;
  const expected = Math.round(Math.min(fitted.view.width - 48, 1400, (available * 792) / 612));
  const [first] = fitted.pages;
  assert.ok(Math.abs(first.canvas.width - expected) <= 1, `fit page: ${first.canvas.width} px wide, ${expected} expected`);
  assert.ok(first.canvas.height <= available + 1, `fit page: ${first.canvas.height} px high in ${available} px`);
  assert.ok(Math.abs(first.height - first.canvas.height) <= 1, `fit page: page ${first.height} px around ${first.canvas.height} px`);
});

await check('every canvas stays under the pixel cap at zoom 4 and device ratio 2, at the CSS size', async (page) => {
  await page.evaluate(() => window.harness.openViewer('/files/poster.pdf', { zoom: 4 }));
  const sizes = await page.locator('.pdf-page > canvas').evaluateAll((cs) =>
    cs.map((c) => ({ pixels: c.width * c.height, css: c.getBoundingClientRect().width, ratio: c.width / c.getBoundingClientRect().width })),
  );
  const width = (await page.locator('[data-page="1"]').boundingBox()).width;
  assert.ok(sizes.length > 0);
  for (const s of sizes) {
    assert.ok(s.pixels <= MAX_PIXELS, `canvas of ${s.pixels} pixels`);
    assert.ok(Math.abs(s.css - width) <= 1, `CSS size kept: ${s.css} vs ${width}`);
    assert.ok(s.ratio < 2, 'drawing scale lowered');
  }
  assert.match(await layerText(page, 1), /Poster heading/);
}, { deviceScaleFactor: 2 });

// The web view's mark registry outlives the pages it ranges over: a find's mark (which would go
// after 3 s) and a sentence read aloud still shown when the book closes go with it.
await check('marks still shown when the viewer closes go with it', async (page) => {
  await page.evaluate(() => window.harness.openViewer('/files/times.pdf'));
  const text = await page.evaluate(() => window.harness.pageText(3));
  const start = text.indexOf('A second');
  await page.evaluate((o) => window.harness.viewer().flashMatch(3, o, 'charlie'), text.indexOf('charlie'));
  await page.evaluate(([s, e]) => window.harness.viewer().highlightSentence(3, s, e), [start, start + 'A second sentence'.length]);
  await page.waitForFunction(() => CSS.highlights.has('search-flash') && CSS.highlights.has('tts-speaking'));
  const left = await page.evaluate(() => {
    window.harness.closeViewer();
    return [...CSS.highlights.keys()];
  });
  assert.deepEqual(left, [], 'no mark left in the registry once the viewer is gone');
});

await check('find flash, sentence marks and their boxes, tone and rotation', async (page) => {
  await page.evaluate(() => window.harness.openViewer('/files/times.pdf'));
  const text = await page.evaluate(() => window.harness.pageText(3));
  const offset = text.indexOf('charlie');
  assert.ok(offset > 0);
  await page.evaluate((o) => window.harness.viewer().flashMatch(3, o, 'charlie'), offset);
  // Read at once: the flash goes after 3 seconds. Only the words found are marked, inside page 3's text layer.
  const flashed = await page.waitForFunction(() => {
    const mark = CSS.highlights.get('search-flash');
    const range = mark && [...mark][0];
    return range && range.commonAncestorContainer.parentElement?.closest('[data-page="3"]') && range.toString();
  });
  assert.equal(await flashed.jsonValue(), 'charlie');

  const start = text.indexOf('A second');
  const end = start + 'A second sentence'.length;
  await page.evaluate(([s, e]) => window.harness.viewer().highlightSentence(3, s, e), [start, end]);
  await page.waitForFunction(() => CSS.highlights.has('tts-speaking'));
  assert.equal(await page.evaluate(() => [...CSS.highlights.get('tts-speaking')][0].toString()), 'A second sentence');
  await page.evaluate(() => window.harness.viewer().clearHighlight());
  assert.equal(await page.evaluate(() => CSS.highlights.has('tts-speaking')), false);

  const rects0 = await page.evaluate(([s, e]) => window.harness.viewer().sentenceRects(3, s, e), [start, end]);
  assert.equal(rects0.length, 1);
  assert.ok(Math.abs(rects0[0].x - 72 / 612) < 0.01, `x ${rects0[0].x}`);
  await page.evaluate(() => window.harness.controls().setProps({ rotation: 90, toneFilter: 'invert(1)' }));
  // Turned: the page is wider than high, and its text layer is built again.
  await page.waitForFunction(() => {
    const p = document.querySelector('[data-page="3"]');
    const canvas = p?.querySelector(':scope > canvas');
    return canvas && canvas.getBoundingClientRect().width > canvas.getBoundingClientRect().height && p.querySelector('.textLayer[data-main-rotation="90"] .endOfContent');
  });
  const rects90 = await page.evaluate(([s, e]) => window.harness.viewer().sentenceRects(3, s, e), [start, end]);
  assert.equal(rects90.length, 1);
  for (const key of ['x', 'y', 'w', 'h']) assert.ok(Math.abs(rects90[0][key] - rects0[0][key]) < 0.01, `${key}: ${rects90[0][key]} vs ${rects0[0][key]}`);
  assert.equal(await page.locator('[data-page="3"] > canvas').evaluate((c) => c.style.filter), 'invert(1)');
  await shot(page, 'rotated-night-1280');
});

await check('dragging from the margin selects the text of the lines passed', async (page) => {
  await page.evaluate(() => window.harness.openViewer('/files/times.pdf'));
  const first = await page.locator('[data-page="1"] .textLayer span', { hasText: 'Chapter 1' }).boundingBox();
  const second = await page.locator('[data-page="1"] .textLayer span', { hasText: 'A second' }).boundingBox();
  await page.mouse.move(first.x - 30, first.y + first.height / 2);
  await page.mouse.down();
  await page.mouse.move(second.x + 60, second.y + second.height / 2, { steps: 6 });
  await page.mouse.up();
  const selected = await page.evaluate(() => getSelection().toString());
  assert.match(selected, /^Chapter 1 quokka/);
  assert.match(selected, /A se/);
});

await check('keys typed into a field and clicks outside the pages leave drawn text layers untouched; a drag still selects', async (page) => {
  await page.evaluate(() => window.harness.openViewer('/files/times.pdf'));
  // Every layer the viewer has started (the pages in view and those drawn ahead) has ended: on a
  // slow machine the last of them is still being filled when the first two are done.
  await page.waitForFunction(() => {
    const layers = [...document.querySelectorAll('[data-page] .textLayer')];
    return layers.length >= 2 && layers.every((layer) => layer.querySelector(':scope > .endOfContent'));
  });
  // A field beside the pages, as the find panel is.
  await page.evaluate(() => {
    const field = document.createElement('input');
    field.setAttribute('aria-label', 'Beside the pages');
    field.style.cssText = 'position: fixed; top: 8px; right: 8px; z-index: 5';
    document.body.append(field);
    window.layerWrites = [];
    new MutationObserver((records) => {
      for (const r of records) window.layerWrites.push(`${r.type} ${r.attributeName ?? ''} on ${r.target.className || r.target.nodeName}`);
    }).observe(document.querySelector('[data-testid="pdf-viewer"]'), { subtree: true, childList: true, attributes: true, characterData: true });
  });
  const field = page.getByRole('textbox', { name: 'Beside the pages' });
  await field.click();
  await page.keyboard.type('quokka');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('Shift+Home');
  assert.equal(await field.inputValue(), 'quokka', 'the keys reached the field');
  await page.mouse.click(4, 4);
  await page.waitForTimeout(100);
  assert.deepEqual(await page.evaluate(() => window.layerWrites), []);
  // The aids still work after it: a drag from the margin selects.
  const first = await page.locator('[data-page="1"] .textLayer span', { hasText: 'Chapter 1' }).boundingBox();
  await page.mouse.move(first.x - 30, first.y + first.height / 2);
  await page.mouse.down();
  await page.mouse.move(first.x + first.width, first.y + first.height / 2, { steps: 4 });
  await page.mouse.up();
  assert.match(await page.evaluate(() => getSelection().toString()), /^Chapter 1/);
});

await check('selections snap to whole words across the spans of one line, the page upright and turned', async (page) => {
  await page.evaluate(() => window.harness.openViewer('/files/split.pdf'));
  for (const rotation of [0, 90, 180, 270]) {
    await page.evaluate((r) => window.harness.controls().setProps({ rotation: r }), rotation);
    await page.waitForFunction((r) => document.querySelector(`[data-page="1"] .textLayer[data-main-rotation="${r}"] .endOfContent`), rotation);
    // "marma" and "lade" are set in two fonts, so they are two spans; the word is one.
    const snapped = await page.evaluate(() => window.harness.snapSelection(1, { text: 'lade words here', at: 2 }, { text: 'lade words here', at: 7 }));
    assert.equal(snapped, 'marmalade words', `at ${rotation} degrees`);
    const back = await page.evaluate(() => window.harness.snapSelection(1, { text: 'Split marma', at: 1 }, { text: 'Split marma', at: 8 }));
    assert.equal(back, 'Split marmalade', `end widened into the next span at ${rotation} degrees`);
  }
  await shot(page, 'split-270-1280');
});

await check('area and lasso capture give the region, its text and a PNG within the size budget', async (page) => {
  await page.evaluate(() => window.harness.openViewer('/files/times.pdf'));
  await captureMode(page, 'rect');
  const pageBox = await page.locator('[data-page="1"]').boundingBox();
  const line = await page.locator('[data-page="1"] .textLayer span', { hasText: 'Chapter 1' }).boundingBox();
  await page.mouse.move(line.x - 6, line.y - 6);
  await page.mouse.down();
  await page.mouse.move(line.x + line.width + 6, line.y + line.height + 6, { steps: 4 });
  await page.mouse.up();
  const region = await page.evaluate(() => window.harness.events.regions.at(-1));
  assert.equal(region.page, 1);
  assert.equal(region.text, 'Chapter 1 quokka');
  assert.ok(Math.abs(region.popoverAt.y - (line.y + line.height + 6)) < 1);
  assert.equal(await page.getByRole('button', { name: /^Resize capture/ }).count(), 8);
  await shot(page, 'capture-rect-1280');
  const image = await page.evaluate((r) => window.harness.captureImage(r), region);
  assert.ok(image.isPng);
  const points = { w: region.rect.w * 612, h: region.rect.h * 792 };
  const k = Math.min(8, Math.max(1, 1600 / Math.max(points.w, points.h)));
  assert.ok(Math.abs(image.width - points.w * k) <= 1 && Math.abs(image.height - points.h * k) <= 1, `image ${image.width} x ${image.height}`);
  assert.equal(image.anchor.rects.length, 1);

  // A 7 px drag leaves capture mode without a region.
  const regionsBefore = await page.evaluate(() => window.harness.events.regions.filter(Boolean).length);
  await page.mouse.move(pageBox.x + 300, pageBox.y + 300);
  await page.mouse.down();
  await page.mouse.move(pageBox.x + 307, pageBox.y + 340, { steps: 3 });
  await page.mouse.up();
  assert.equal(await page.evaluate(() => window.harness.events.cancels), 1);
  assert.equal(await page.evaluate(() => window.harness.events.regions.filter(Boolean).length), regionsBefore);

  // Lasso: a diamond around the heading; transparent corners, opaque middle.
  await captureMode(page, 'lasso');
  const cx = line.x + line.width / 2;
  const cy = line.y + line.height / 2;
  const rx = line.width;
  const ry = line.height * 3;
  await page.mouse.move(cx - rx, cy);
  await page.mouse.down();
  for (const [x, y] of [[cx, cy - ry], [cx + rx, cy], [cx, cy + ry], [cx - rx + 1, cy]]) await page.mouse.move(x, y, { steps: 8 });
  await shot(page, 'capture-lasso-1280');
  await page.mouse.up();
  const lasso = await page.evaluate(() => window.harness.events.regions.at(-1));
  assert.ok(lasso.polygon.length >= 4, `outline of ${lasso.polygon.length} points`);
  assert.equal(lasso.text, 'Chapter 1 quokka');
  const lassoImage = await page.evaluate((r) => window.harness.captureImage(r), lasso);
  assert.equal(lassoImage.cornerAlpha, 0);
  assert.equal(lassoImage.centreAlpha, 255);
  assert.equal(lassoImage.anchor.polygon.length, lasso.polygon.length);
});

await check('a capture on a page turned 90 degrees is stored unturned, and its image shows the page as turned', async (page) => {
  await page.evaluate(() => window.harness.openViewer('/files/times.pdf'));
  const heading = () => page.locator('[data-page="1"] .textLayer span', { hasText: 'Chapter 1' });
  /** The heading's box in fractions of page 1 as shown. */
  const headingOnPage = () =>
    page.evaluate(() => {
      const p = document.querySelector('[data-page="1"]').getBoundingClientRect();
      const b = [...document.querySelectorAll('[data-page="1"] .textLayer span')].find((s) => s.textContent.startsWith('Chapter 1')).getBoundingClientRect();
      return { x: (b.x - p.x) / p.width, y: (b.y - p.y) / p.height, w: b.width / p.width, h: b.height / p.height };
    });
  const upright = await headingOnPage();
  await page.evaluate(() => window.harness.controls().setProps({ rotation: 90 }));
  await page.waitForFunction(() => document.querySelector('[data-page="1"] .textLayer[data-main-rotation="90"] .endOfContent'));
  // Turned right, the heading runs down the right-hand side of the page.
  const line = await heading().boundingBox();
  assert.ok(line.height > line.width * 3, `turned heading ${line.width} x ${line.height}`);
  await captureMode(page, 'rect');
  await page.mouse.move(line.x - 6, line.y - 6);
  await page.mouse.down();
  await page.mouse.move(line.x + line.width + 6, line.y + line.height + 6, { steps: 4 });
  await page.mouse.up();
  const region = await page.evaluate(() => window.harness.events.regions.at(-1));
  assert.equal(region.text, 'Chapter 1 quokka');
  await shot(page, 'capture-turned-1280');
  const image = await page.evaluate((r) => window.harness.captureImage(r, 90), region);

  // The anchor's box is the heading's upright box with the drag's few pixels around it.
  const [box] = image.anchor.rects;
  const pageBox = await page.locator('[data-page="1"]').boundingBox();
  const slack = 8 / Math.min(pageBox.width, pageBox.height);
  for (const [a, b] of [['x', 'w'], ['y', 'h']]) {
    assert.ok(box[a] <= upright[a] + 0.002 && box[a] >= upright[a] - slack, `${a}: ${box[a]} around ${upright[a]}`);
    assert.ok(box[a] + box[b] >= upright[a] + upright[b] - 0.002 && box[a] + box[b] <= upright[a] + upright[b] + slack, `${a} + ${b}: ${box[a] + box[b]} around ${upright[a] + upright[b]}`);
  }
  // The image is the region as the screen shows it: tall and narrow, in the turned page's points.
  const points = { w: region.rect.w * 792, h: region.rect.h * 612 };
  const k = Math.min(8, Math.max(1, 1600 / Math.max(points.w, points.h)));
  assert.ok(Math.abs(image.width - points.w * k) <= 1 && Math.abs(image.height - points.h * k) <= 1, `image ${image.width} x ${image.height}`);
  assert.ok(image.height > image.width * 3, `turned image ${image.width} x ${image.height}`);
  assert.ok(image.darkShare > 0.03, `the heading is drawn in the image: ${image.darkShare}`);
});

await check('thumbnails draw small and under the cap', async (page) => {
  await page.evaluate(() => window.harness.openViewer('/files/poster.pdf'));
  await page.evaluate(() => window.harness.controls().setThumbnails([1, 2]));
  await page.waitForFunction(() => document.querySelectorAll('canvas[data-thumbnail-page]').length === 2);
  await page.waitForFunction(() => [...document.querySelectorAll('canvas[data-thumbnail-page]')].every((c) => c.width > 0));
  const thumbs = await page.locator('canvas[data-thumbnail-page]').evaluateAll((cs) =>
    cs.map((c) => ({ width: c.getBoundingClientRect().width, pixels: c.width * c.height })),
  );
  for (const t of thumbs) {
    assert.ok(Math.abs(t.width - 120) <= 1);
    assert.ok(t.pixels > 0 && t.pixels <= MAX_PIXELS);
  }
});

await check('the small window shows the column with its margins', async (page) => {
  await page.evaluate(() => window.harness.openViewer('/files/times.pdf'));
  const box = await page.locator('[data-page="1"]').boundingBox();
  assert.equal(Math.round(box.width), 900 - 48 - (await page.evaluate(() => {
    const s = document.querySelector('.pdf-viewer');
    return s.offsetWidth - s.clientWidth;
  })));
  await shot(page, 'times-900');
}, { width: 900, height: 600 });

await check('a book opened again draws with the font faces its first opening made, as plain pdf.js draws', async (page) => {
  const { made, families, sameAsPlain, dark } = await page.evaluate(() => window.harness.reopenFonts('/files/source2e.pdf', 1));
  assert.ok(made[0] > 0, `faces made at the first opening: ${made}`);
  assert.equal(made[1], 0, 'faces made when the book was opened again');
  assert.deepEqual(sameAsPlain, [true, true], 'pixels as plain pdf.js draws them');
  assert.ok(dark > 1000, `${dark} dark pixels: the page has text`);
  // Left on the page: the shared faces, and plain pdf.js's own for its open document.
  const shared = families.filter((f) => /^"?pdf_font_\d+"?$/.test(f));
  assert.equal(shared.length, made[0], `shared faces: ${families}`);
  assert.ok(families.every((f) => shared.includes(f) || /^"?g_d\d+_/.test(f)), `faces: ${families}`);
});

await check('source2e.pdf opens by byte ranges and draws its first page with text', async (page) => {
  server.served['source2e.pdf'] = 0;
  const opened = await page.evaluate(() => window.harness.openViewer('/files/source2e.pdf'));
  assert.ok(opened.pages > 1000, `${opened.pages} pages`);
  assert.match(await layerText(page, 1), /Sources/);
  const size = (await import('node:fs')).statSync(book).size;
  assert.ok(server.served['source2e.pdf'] < size / 2, `fetched ${server.served['source2e.pdf']} of ${size} bytes`);
  await shot(page, 'source2e-1280');
});

await server.close();
fixtures.remove();
if (failures > 0) {
  console.log(`${failures} PDF viewer checks failed`);
  process.exit(1);
}
