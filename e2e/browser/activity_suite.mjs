// Browser suite of the Activity screen and the read-aloud settings against the real core:
// recorded reading and listening slices shown as minutes and pages, the day detail, the goal
// shared with Settings, a failed report with its retry, the system voices of the stand-in reading
// pages, sections, selections and chapters, and a book read in the reader found on Activity.
// Started by run.sh on its own fresh data directory.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { buildPdf } from './fixtures/books.mjs';
import { buildChapteredEpub, buildHiddenHeadingEpub } from './fixtures/epubBooks.mjs';
import { buildTextPdf } from './fixtures/pdfText.mjs';
import { callRaw, close, launch, open, shot } from './harness.mjs';
import { until } from './waits.mjs';

const MIN = 60_000;
const DAY = 86_400_000;
const TITLE = 'Notes on Attention';

let page;
let session;
let work;
let documentId;

async function call(command, args = {}) {
  const answer = await callRaw(command, args);
  if (answer.status !== 200) throw new Error(`${command}: ${answer.status} ${JSON.stringify(answer.body)}`);
  return answer.body;
}

const HOUR = 3_600_000;
/** The application's day runs from 04:00 to 04:00 local time: what it adds to a time at `at` to count days. */
const dayOffset = (at = Date.now()) => -new Date(at).getTimezoneOffset() * MIN - 4 * HOUR;

// A time to place today's slices before: now, or 41 minutes into today when today began less than
// that ago (a run at 04:10 would otherwise put the slices of "40 minutes ago" on yesterday). Within two minutes of the next day's start it first
// waits for that start, so that the seeded day is still today when the screen is checked.
async function todayTime() {
  for (;;) {
    const now = Date.now();
    const offset = dayOffset(now);
    const start = Math.floor((now + offset) / DAY) * DAY - offset;
    const left = start + DAY - now;
    if (left > 2 * MIN) return Math.max(now, start + 41 * MIN);
    await new Promise((resolve) => setTimeout(resolve, left + 1_000));
  }
}

const stat = (label) => page.locator('.activity-stat', { has: page.getByText(label, { exact: true }) });

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'kestrovan-activity-'));
  session = await launch('/library', { shotPrefix: 'activity-' });
  page = session.page;
  const path = join(work, `${TITLE}.pdf`);
  writeFileSync(path, buildPdf({ title: TITLE, author: 'R. Reader', pages: 3 }));
  await call('import_documents', { paths: [path] });
  documentId = (await call('list_documents')).find((d) => d.title === TITLE).id;
  const now = await todayTime();
  // Today: 25 minutes of reading over 12 pages, and 6 minutes listened; yesterday 40 minutes.
  const slices = [
    { startedAt: now - 40 * MIN, endedAt: now - 20 * MIN, activeMs: 20 * MIN, listenedMs: 0, pagesRead: 9 },
    { startedAt: now - 10 * MIN, endedAt: now - 5 * MIN, activeMs: 5 * MIN, listenedMs: 0, pagesRead: 3 },
    { startedAt: now - 4 * MIN, endedAt: now - MIN, activeMs: 0, listenedMs: 6 * MIN, pagesRead: 0 },
    { startedAt: now - DAY, endedAt: now - DAY + 40 * MIN, activeMs: 40 * MIN, listenedMs: 0, pagesRead: 20 },
  ];
  for (const slice of slices) await call('record_reading_session', { documentId, ...slice });
});

after(async () => {
  await close();
  rmSync(work, { recursive: true, force: true });
});

describe('Activity screen', () => {
  it('shows the recorded minutes, pages and listening', async () => {
    await open('/stats');
    await page.getByRole('heading', { name: 'Activity' }).waitFor();
    await stat('Read today').getByText('25 min', { exact: true }).waitFor();
    assert.equal(await stat('Read today').locator('.activity-stat-hint').textContent(), '83% of 30 min');
    assert.equal(await stat('Days at goal').locator('.activity-stat-value').textContent(), '1 day');
    assert.equal(await stat('Read in 365 days').locator('.activity-stat-value').textContent(), '1 h 5 min');
    assert.equal(await stat('Read in 365 days').locator('.activity-stat-hint').textContent(), '32 p. · 2 active days');
    assert.equal(await stat('Listened in 365 days').locator('.activity-stat-value').textContent(), '6 min');
    const line = page.locator('.activity-books li', { hasText: TITLE });
    assert.equal(await line.locator('.activity-book-line').textContent(), '1 h 5 min read · 6 min listened · 32 p.');
    await shot('year-1280');
    // Opened at 900 px the year map is wider than its panel and shows its latest weeks; the legend
    // stays whole in view.
    await page.setViewportSize({ width: 900, height: 600 });
    await open('/stats');
    await page.locator('.heatmap-cell[data-level]').first().waitFor();
    const hidden = await page.locator('.heatmap-legend > span').evaluateAll((spans) =>
      spans
        .filter((span) => {
          const box = span.getBoundingClientRect();
          span.scrollIntoView({ block: 'nearest', inline: 'nearest' });
          const again = span.getBoundingClientRect();
          const hit = document.elementFromPoint(again.left + again.width / 2, again.top + again.height / 2);
          return box.left !== again.left || hit !== span;
        })
        .map((span) => span.textContent || span.dataset.level),
    );
    assert.deepEqual(hidden, [], 'legend items out of view at 900 px');
    await shot('year-900');
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  it('opens today in the day panel with its sources and closes it', async () => {
    await page.getByRole('button', { name: '30 days' }).click();
    const today = page.locator('.bars-day').last();
    await today.click();
    await page.getByText('25 min reading · 6 min listened · 12 pages · 0 excerpts · 0 reviews').waitFor();
    const link = page.getByRole('link', { name: TITLE });
    assert.match(await link.getAttribute('href'), new RegExp(`/document/${documentId}$`));
    await shot('day-1280');
    await page.getByRole('button', { name: 'Close day' }).click();
    await page.getByRole('heading', { name: 'Sources in this period' }).waitFor();
  });

  it('takes the goal set on Settings and counts the streak against it', async () => {
    await page.getByRole('link', { name: 'Goal 30 min/day' }).click();
    await page.getByRole('heading', { name: 'Daily reading goal' }).waitFor();
    await page.getByRole('group', { name: 'Daily reading goal' }).getByRole('button', { name: '20 min' }).click();
    await page.getByRole('link', { name: 'Activity' }).click();
    await page.getByRole('link', { name: 'Goal 20 min/day' }).waitFor();
    assert.equal(await stat('Read today').locator('.activity-stat-hint').textContent(), '100% of 20 min');
    assert.equal(await stat('Days at goal').locator('.activity-stat-value').textContent(), '2 days');
    await open('/settings');
    const pressed = page.getByRole('group', { name: 'Daily reading goal' }).getByRole('button', { pressed: true });
    assert.equal(await pressed.textContent(), '20 min');
  });

  it('shows a failed report with its error and loads it on retry', async () => {
    await page.route('**/ipc/reading_activity', (route) =>
      route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify('database error: disk I/O error') }),
    );
    await open('/stats');
    await page.getByText('Could not load activity: database error: disk I/O error').waitFor();
    assert.equal(await page.getByText('Nothing was read or excerpted in this period.').count(), 0);
    await shot('error-1280');
    await page.unroute('**/ipc/reading_activity');
    await page.getByRole('button', { name: 'Retry' }).click();
    await stat('Read today').getByText('25 min', { exact: true }).waitFor();
    assert.equal(await page.getByText(/Could not load activity/).count(), 0);
  });
});

describe('Read-aloud settings', () => {
  it('lists the system voices and asks before an online voice is kept', async () => {
    await open('/settings');
    const section = page.getByRole('region', { name: 'Read aloud' });
    await section.getByText('The voice and speed a book starts reading at.', { exact: false }).waitFor();
    await section.getByRole('button', { name: 'Voice' }).click();
    const picker = page.locator('.voice-picker');
    await picker.getByText('On this device').waitFor();
    assert.ok((await picker.locator('[cmdk-group]', { hasText: 'On this device' }).locator('[cmdk-item]').count()) > 5);
    await picker.getByPlaceholder('Search voices…').fill('Google German');
    await picker.getByText('Google German').click();
    await picker.getByText('Online voices send the text being read to Google through an unofficial service.').waitFor();
    await shot('voice-notice');
    await picker.getByRole('button', { name: 'Cancel' }).click();
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => localStorage.getItem('kestrovan.googleTtsNotice')), null);
    assert.equal(await section.getByRole('button', { name: 'Voice' }).textContent(), 'Automatic');
    await section.getByRole('group', { name: 'Speaking speed' }).getByRole('button', { name: '1.25×' }).click();
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('kestrovan.reading')));
    assert.equal(stored.ttsRate, 1.25);
    await shot('settings-read-aloud');
  });
});

const SPOKEN_PDF = { title: 'Four Small Animals', heading: 'Cats nap. Dogs run.', byline: 'Birds sing. Fish swim.' };
// Three pages, one chapter each in the contents.
const CHAPTERED_PDF = 'Three Small Chapters';
const CHAPTER_LINES = [
  ['Chapter One', 'Owls hunt at night.', 'Bats fly at dusk.', 'Moles dig all day.'],
  ['Chapter Two', 'Frogs sing in spring.', 'Newts hide under stones.'],
  ['Chapter Three', 'Crabs walk sideways.'],
];
const bar = () => page.getByRole('toolbar', { name: 'Read aloud' });
const line = () => bar().locator('.read-aloud-line');
/** The text under the "tts-speaking" highlight in the page or any book frame, or null. */
async function spokenHighlight() {
  for (const frame of page.frames()) {
    const text = await frame
      .evaluate(() => {
        const h = window.CSS?.highlights?.get('tts-speaking');
        if (h && h.size > 0) return [...h][0].toString();
        const spans = document.querySelectorAll('.tts-speaking');
        return spans.length ? Array.from(spans, (s) => s.textContent).join(' ') : null;
      })
      .catch(() => null);
    // A range's own text joins blocks with nothing between them ("Chapter 1Morning"), where the
    // spoken text has a blank: compare the words without their spacing.
    if (text) return text.replace(/\s+/g, '');
  }
  return null;
}

/**
 * Polls until the highlight shows `text`; fails with what it shows instead. A short sentence
 * ("Chapter 1") can be over before the first look: once the bar has gone on to the next one, the
 * highlight must be on that one.
 */
async function highlighted(text) {
  let seen = null;
  const shown = async () => {
    seen = await spokenHighlight();
    if (seen === text.replace(/\s+/g, '')) return true;
    const now = await line().textContent();
    return now !== text && now !== 'Loading…' && seen === now.replace(/\s+/g, '');
  };
  if (await until(shown, `the highlight on "${text}"`).catch(() => false)) return;
  await shot('highlight-failure');
  assert.equal(seen, text.replace(/\s+/g, ''));
}

async function waitForLine(text) {
  await page
    .waitForFunction((t) => document.querySelector('.read-aloud-line')?.textContent === t, text)
    .catch(async (error) => {
      await shot('read-aloud-failure');
      throw new Error(`waiting for "${text}", the bar shows "${await line().textContent().catch(() => '(no bar)')}": ${error}`);
    });
}

/** Waits until the spoken line is not `text` any more and returns the new one. */
async function nextLine(text) {
  await page.waitForFunction((t) => {
    const now = document.querySelector('.read-aloud-line')?.textContent;
    return now !== undefined && now !== t && now !== 'Loading…' && now !== '';
  }, text);
  return line().textContent();
}

/** Starts noting every text the bar's line shows, for `spokenLines`. */
async function noteLines() {
  await page.evaluate(() => {
    clearInterval(window.__lineTimer);
    window.__lines = [];
    window.__lineTimer = setInterval(() => {
      const text = document.querySelector('.read-aloud-line')?.textContent;
      if (text && text !== 'Loading…' && text !== window.__lines.at(-1)) window.__lines.push(text);
    }, 25);
  });
}
const spokenLines = () => page.evaluate(() => window.__lines);

/** Where the spoken highlight lies: its PDF page number, or its section's heading and the id of its element. */
const highlightPlace = () =>
  Promise.all(
    page.frames().map((frame) =>
      frame
        .evaluate(() => {
          const h = window.CSS?.highlights?.get('tts-speaking');
          const range = h && h.size > 0 ? [...h][0] : null;
          const node = range?.startContainer ?? document.querySelector('.tts-speaking');
          const element = node?.nodeType === Node.TEXT_NODE ? node.parentElement : node;
          const pdfPage = element?.closest('.pdf-page');
          if (pdfPage) return Number(pdfPage.dataset.page);
          return element ? `${document.querySelector('h1')?.textContent}#${element.closest('[id]')?.id ?? ''}` : null;
        })
        .catch(() => null),
    ),
  ).then((places) => places.find((p) => p !== null) ?? null);

/** The book frame whose section holds `text`. */
async function frameWith(text) {
  return until(async () => {
    for (const frame of page.frames()) {
      if (await frame.evaluate((t) => document.body?.textContent.includes(t) ?? false, text).catch(() => false)) return frame;
    }
    return null;
  }, `a book frame showing "${text}"`);
}

/** Opens the sidebar's contents and presses the chapter's "read this chapter", shown on hover. */
async function readChapterFromContents(title) {
  await page.getByRole('button', { name: 'Reader sidebar' }).click();
  const row = page.locator('.outline-row', { has: page.getByText(title, { exact: true }) });
  await row.hover();
  await row.getByRole('button', { name: `Read “${title}” aloud` }).click();
}

async function openInNotebook(notebookId, id) {
  await open(`/notebook/${notebookId}`);
  await page.locator('.workspace-header').waitFor();
  if ((await page.locator('.reader-pane').getAttribute('data-document-id').catch(() => null)) !== id) {
    await page.getByRole('button', { name: 'Notebook sources', exact: true }).click();
    const popover = page.getByRole('dialog', { name: 'Notebook sources' });
    const title = (await call('get_document', { id })).title;
    await popover.getByRole('button', { name: new RegExp(`^${title}`) }).click();
    await popover.waitFor({ state: 'hidden' });
  }
  await page.locator(`.reader-pane[data-document-id="${id}"]`).waitFor();
}

describe('Read aloud with the system voices', () => {
  const syntheses = [];
  let notebookId;
  const ids = {};

  before(async () => {
    page.on('response', (r) => {
      if (r.url().endsWith('/ipc/synthesize_system_speech')) syntheses.push([r.status(), r.headers()['content-type']]);
    });
    const pdfPath = join(work, `${SPOKEN_PDF.title}.pdf`);
    writeFileSync(pdfPath, buildPdf({ ...SPOKEN_PDF, author: 'A. Author', pages: 2 }));
    const epubPath = join(work, 'Spoken Letters.epub');
    writeFileSync(epubPath, buildChapteredEpub({ title: 'Spoken Letters', chapters: 2, paragraphs: 3, images: false }));
    const chapteredPath = join(work, `${CHAPTERED_PDF}.pdf`);
    const outline = CHAPTER_LINES.map((lines, i) => [lines[0], i + 1]);
    writeFileSync(chapteredPath, buildTextPdf({ pages: 3, lines: (i) => CHAPTER_LINES[i], fontSize: 18, outline }));
    const styledPath = join(work, 'Tide Tables.epub');
    writeFileSync(styledPath, buildHiddenHeadingEpub());
    const imported = await call('import_documents', { paths: [pdfPath, epubPath, chapteredPath, styledPath] });
    [ids.pdf, ids.epub, ids.chaptered, ids.styled] = imported.map((o) => o.document.id);
    notebookId = (await call('create_notebook', { title: 'Listening' })).id;
    for (const id of Object.values(ids)) await call('attach_document_to_notebook', { notebookId, documentId: id });
  });

  it('reads a PDF page sentence by sentence with the highlight following, by keys and buttons', async () => {
    const order = ['Cats nap.', 'Dogs run.', 'Birds sing.', 'Fish swim.'];
    const after = (text) => order[(order.indexOf(text) + 1) % order.length];
    // Slow speech leaves time between the steps below.
    await page.evaluate(() => localStorage.setItem('kestrovan.reading', JSON.stringify({ ttsRate: 0.5 })));
    await openInNotebook(notebookId, ids.pdf);
    await page.locator('.textLayer span').first().waitFor();
    await page.getByRole('button', { name: 'Read aloud', exact: true }).click();
    await waitForLine('Cats nap.');
    await highlighted('Cats nap.');
    await shot('pdf-reading-1280');
    // The first sentence ends only when its audio played to the end.
    assert.equal(await nextLine('Cats nap.'), 'Dogs run.');
    await highlighted('Dogs run.');
    await page.locator('.pdf-reader-view').click({ position: { x: 5, y: 5 } });
    await page.keyboard.press('Space');
    await bar().getByRole('button', { name: 'Resume' }).waitFor();
    const paused = await line().textContent();
    await page.waitForTimeout(1500);
    assert.equal(await line().textContent(), paused, 'nothing moves while paused');
    await bar().getByRole('button', { name: 'Resume' }).click();
    await bar().getByRole('button', { name: 'Pause' }).click();
    await bar().getByRole('button', { name: 'Resume' }).waitFor();
    const here = await line().textContent();
    await page.keyboard.press('Alt+Period');
    await waitForLine(after(here));
    await highlighted(after(here));
    await bar().getByRole('button', { name: 'Previous sentence' }).click();
    await waitForLine(here);
    await bar().getByRole('button', { name: 'Pause' }).click();
    await bar().getByRole('button', { name: 'Next sentence' }).click();
    await waitForLine(after(here));
    await page.setViewportSize({ width: 900, height: 600 });
    await shot('pdf-reading-900');
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.keyboard.press('Escape');
    await bar().waitFor({ state: 'hidden' });
    assert.equal(await spokenHighlight(), null);
    assert.ok(syntheses.length >= 3, `syntheses: ${JSON.stringify(syntheses)}`);
    assert.ok(syntheses.every(([status, type]) => status === 200 && type === 'audio/wav'), JSON.stringify(syntheses));
  });

  it('reads an EPUB section with the highlight on the spoken sentence', async () => {
    await openInNotebook(notebookId, ids.epub);
    const readButton = page.getByRole('button', { name: 'Read aloud', exact: true });
    await readButton.waitFor();
    await page.keyboard.press('Alt+P');
    const first = await nextLine('');
    await highlighted(first);
    const second = await nextLine(first);
    await highlighted(second);
    await bar().getByRole('button', { name: 'Pause' }).click();
    await bar().getByRole('button', { name: 'Resume' }).waitFor();
    await shot('epub-paused-1280');
    await page.keyboard.press('Alt+P');
    await bar().getByRole('button', { name: 'Pause' }).waitFor();
    const third = await nextLine(second);
    await highlighted(third);
    await bar().getByRole('button', { name: 'Stop reading' }).click();
    await bar().waitFor({ state: 'hidden' });
  });

  it('reads a PDF selection in place on its page, and a chapter from the contents', async () => {
    await page.evaluate(() => localStorage.setItem('kestrovan.reading', JSON.stringify({ ttsRate: 1 })));
    await openInNotebook(notebookId, ids.chaptered);
    const span = page.locator('.pdf-page[data-page="1"] .textLayer span', { hasText: 'Bats fly' }).first();
    await span.waitFor();
    const box = await span.boundingBox();
    await page.mouse.move(box.x + 1, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width - 1, box.y + box.height / 2, { steps: 5 });
    await page.mouse.up();
    await noteLines();
    await page.getByRole('button', { name: /^Read selection aloud/ }).click();
    await waitForLine('Bats fly at dusk.');
    await highlighted('Bats fly at dusk.');
    assert.equal(await highlightPlace(), 1, 'the sentence is marked on its own page');
    await shot('pdf-selection-1280');
    // Reading ends with the selection: the next sentence of the page is not read.
    await bar().waitFor({ state: 'hidden' });
    assert.deepEqual(await spokenLines(), ['Bats fly at dusk.']);

    await noteLines();
    await readChapterFromContents('Chapter Two');
    // The page's text runs its heading into the first sentence.
    await waitForLine('Chapter Two Frogs sing in spring.');
    await highlighted('Chapter Two Frogs sing in spring.');
    assert.equal(await highlightPlace(), 2);
    await shot('pdf-chapter-1280');
    await bar().waitFor({ state: 'hidden' });
    assert.deepEqual(await spokenLines(), ['Chapter Two Frogs sing in spring.', 'Newts hide under stones.'], 'the chapter and nothing after it');
  });

  it('reads an EPUB selection with its sentence marked in the book, and a chapter from the contents', async () => {
    await openInNotebook(notebookId, ids.epub);
    const frame = await frameWith('Chapter 1');
    // The second sentence of the first paragraph, selected in the book and let go as a reader would.
    const selected = await frame.evaluate(() => {
      const p = document.querySelector('p');
      const text = p.firstChild;
      const start = text.data.indexOf('. ') + 2;
      const range = document.createRange();
      range.setStart(text, start);
      range.setEnd(text, text.data.indexOf('.', start) + 1);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      document.dispatchEvent(new MouseEvent('mouseup', { bubbles: true }));
      return { text: range.toString(), id: p.id };
    });
    await noteLines();
    await page.getByRole('button', { name: /^Read selection aloud/ }).click();
    await waitForLine(selected.text);
    await highlighted(selected.text);
    assert.equal(await highlightPlace(), `Chapter 1#${selected.id}`, 'the sentence is marked where it was selected');
    await shot('epub-selection-1280');
    await bar().waitFor({ state: 'hidden' });
    assert.deepEqual(await spokenLines(), [selected.text]);

    await readChapterFromContents('Chapter 2');
    const first = await nextLine('');
    await highlighted(first);
    assert.match(await highlightPlace(), /^Chapter 2#/, 'the chapter is read where it stands in the book');
    await shot('epub-chapter-1280');
    await bar().getByRole('button', { name: 'Stop reading' }).click();
    await bar().waitFor({ state: 'hidden' });
  });

  it('reads EPUB sections from their top without the heading their style sheet hides, marking each sentence in its place', async () => {
    await page.evaluate(() => localStorage.setItem('kestrovan.reading', JSON.stringify({ ttsRate: 1 })));
    await openInNotebook(notebookId, ids.styled);
    await frameWith('The tide came in.');
    await noteLines();
    await page.getByRole('button', { name: 'Read aloud', exact: true }).click();
    await waitForLine('The tide came in.');
    await highlighted('The tide came in.');
    // Reading goes on into the second chapter, which was not on screen when its text was asked for.
    await waitForLine('Between them.');
    assert.equal(await nextLine('Between them.'), 'Twice said.');
    await bar().getByRole('button', { name: 'Pause' }).click();
    await bar().getByRole('button', { name: 'Resume' }).waitFor();
    assert.equal(await line().textContent(), 'Twice said.');
    await highlighted('Twice said.');
    assert.equal(await highlightPlace(), 'Chapter 2#b', 'the repeated sentence is marked where it is read, not at its first occurrence');
    await shot('epub-styled-1280');
    await bar().getByRole('button', { name: 'Stop reading' }).click();
    await bar().waitFor({ state: 'hidden' });
    assert.deepEqual(await spokenLines(), ['Chapter 1', 'The tide came in.', 'Chapter 2', 'Twice said.', 'Between them.', 'Twice said.']);
  });

  // The reader closes with the page it is in (open() loads another): the time goes as the page hides.
  it('records the listening time once the reader closes', async () => {
    await open('/stats');
    await page.getByRole('heading', { name: 'Activity' }).waitFor();
    const offset = dayOffset();
    const today = Math.floor((Date.now() + offset) / DAY);
    await until(() => page.evaluate(async ([o, d]) => {
      const r = await fetch('/ipc/reading_activity', { method: 'POST', body: JSON.stringify({ dayOffsetMs: o, fromDay: d, toDay: d }) });
      const report = await r.json();
      return report.books.some((b) => b.title === 'Four Small Animals' && b.listenedMs > 0);
    }, [offset, today]), 'the listening time in the reading activity');
  });
});

// Last: the page's clock is a fake one from here on, so that minutes of reading take seconds.
describe('Reading recorded by the reader', () => {
  it('finds the minutes and pages of a book read in the reader on the Activity screen', async () => {
    const title = 'Read Today';
    const path = join(work, `${title}.pdf`);
    writeFileSync(path, buildTextPdf({ pages: 4, lines: (i) => [`Page ${i + 1} of a book read today.`] }));
    const [{ document }] = await call('import_documents', { paths: [path] });
    const notebookId = (await call('create_notebook', { title: 'Reading today' })).id;
    await call('attach_document_to_notebook', { notebookId, documentId: document.id });
    // Time still flows; only the jumps below are made up.
    await page.clock.install();
    await open(`/notebook/${notebookId}?doc=${document.id}&view=reader`);
    await page.locator('.pdf-page[data-page="1"] .textLayer span').first().waitFor();
    const field = page.getByRole('textbox', { name: /^Page \d+ of \d+/ });
    // Pages 1 to 4, each kept in view for 5 s of input-free reading, then 40 s more on the last.
    for (const n of [2, 3, 4]) {
      await page.clock.fastForward(5_000);
      await field.fill(String(n));
      await field.press('Enter');
      await page.waitForFunction((p) => document.querySelector('.pdf-page-field input')?.getAttribute('aria-label')?.startsWith(`Page ${p} of`), n);
    }
    await page.clock.fastForward(40_000);
    await page.keyboard.press('ArrowDown');
    // Leaving the reader sends what is left of the slice.
    await page.getByRole('link', { name: 'Activity' }).click();
    await page.getByRole('heading', { name: 'Activity' }).waitFor();
    const line = page.locator('.activity-books li', { hasText: title }).locator('.activity-book-line');
    await line.waitFor();
    assert.equal(await line.textContent(), '1 min read · 4 p.');
    await shot('read-today-1280');
  });
});

after(() => {
  assert.deepEqual(session.pageErrors, []);
});
