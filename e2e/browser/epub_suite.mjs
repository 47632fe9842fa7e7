// Browser suite of the EPUB reader against the real core: a generated book with chapters, images and
// a cover, a real book from the system, a hostile book and books that cannot be opened.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { textBox, onScreen } from './bookFrames.mjs';
import { base, call, close, launch, noticeShown, open, shot } from './harness.mjs';
import { until } from './waits.mjs';
import { buildBrokenEpubs, buildChapteredEpub, buildFragmentEpub, buildHostileEpub, buildMissingChapterEpub, REMOTE_HOST } from './fixtures/epubBooks.mjs';
import { layoutBooks } from './fixtures/epubLayouts.mjs';
import { buildBrokenContentsEpub, buildFallbackEpub, buildPrefixedStylesEpub, buildSvgPagesEpub, buildTwiceToldEpub } from './fixtures/epubShapes.mjs';

const REAL_BOOK = '/usr/share/doc/ubuntu-packaging-guide-epub/ubuntu-packaging-guide.epub';

let page;
let books;
let notebook;
const docs = {};

const file = (name) => join(books, name);
const button = (name) => page.getByRole('button', { name, exact: true });
const slider = () => page.getByRole('slider', { name: /^Book progress/ });
const percent = async () => Number(/(\d+)%/.exec(await slider().getAttribute('aria-label'))[1]);
/** Waits until the slider's percent satisfies `test` against `than` (within `timeout` ms when given). */
const percentMoves = (test, than, timeout) =>
  page.waitForFunction(
    ([kind, p]) => {
      const now = Number(/(\d+)%/.exec(document.querySelector('input[type=range]')?.getAttribute('aria-label') ?? '')?.[1]);
      return kind === 'above' ? now > p : kind === 'below' ? now < p : kind === 'from' ? now >= p : Math.abs(now - p) <= 3;
    },
    [test, than],
    timeout === undefined ? {} : { timeout },
  );

/**
 * Does `act` until the slider's percent satisfies `test` against `than`, at most five times. The
 * renderer drops a turn asked for while it still finishes the one before (or lays out the section it
 * turned to), so a wheel, key or slider move that comes at once after another can go unheard.
 */
async function untilPercent(act, test, than, what) {
  for (let i = 0; i < 5; i++) {
    await act();
    if (await percentMoves(test, than, 5000).then(() => true, () => false)) return;
  }
  assert.fail(what);
}

/** The frame of the section on screen where the words `text` are laid out. */
async function sectionFrame(text) {
  return until(async () => {
    for (const frame of page.frames()) {
      if (!frame.url().startsWith('blob:')) continue;
      if (await frame.evaluate(textBox, text).catch(() => null)) return frame;
    }
    return null;
  }, `a section frame showing "${text}"`);
}

async function openDocument(documentId, inNotebook = notebook) {
  await open(`/notebook/${inNotebook}`);
  await page.locator('.workspace-header').waitFor();
  const active = await page.locator('.reader-pane').getAttribute('data-document-id');
  if (active !== documentId) {
    await button('Notebook sources').click();
    const popover = page.getByRole('dialog', { name: 'Notebook sources' });
    const title = (await call('get_document', { id: documentId })).title;
    await popover.getByRole('button', { name: new RegExp(`^${title}`) }).click();
    await popover.waitFor({ state: 'hidden' });
  }
  await page
    .locator(`.reader-pane[data-document-id="${documentId}"]`)
    .waitFor()
    .catch(async (error) => {
      await shot(`failed-open-${documentId}`);
      throw error;
    });
}

/** Turns pages with the toolbar button until the words `text` are on the page shown. */
async function pageTo(text, turns = 60) {
  for (let i = 0; i < turns; i++) {
    const shown = await onScreen(page, text);
    if (shown) return shown.frame;
    await button('Next page').click();
    await page.waitForTimeout(250);
  }
  await shot(`failed-page-to-${text.slice(0, 12).replace(/\W+/g, '-')}`);
  assert.fail(`paging reaches "${text}"`);
}

/** Waits for the first card of document `documentId` in the notebook. */
async function storedCard(documentId, inNotebook = notebook) {
  return until(async () => (await call('list_cards', { notebookId: inNotebook })).find((c) => c.documentId === documentId), 'the excerpt card stored');
}

/**
 * Runs in a section frame: what is left of the book's active content, shadow roots included (a
 * template with a shadow root mode becomes one when an HTML section is shown).
 */
function activeContent() {
  const roots = [document];
  for (let i = 0; i < roots.length; i++) for (const el of roots[i].querySelectorAll('*')) if (el.shadowRoot) roots.push(el.shadowRoot);
  const all = roots.flatMap((root) => [...root.querySelectorAll('*')]);
  const policy = document.querySelector('head > meta[http-equiv="Content-Security-Policy"]')?.getAttribute('content') ?? '';
  return {
    scripts: all.filter((el) => el.localName === 'script').length,
    frames: all.filter((el) => ['iframe', 'object', 'embed'].includes(el.localName)).length,
    handlers: all.flatMap((el) => [...el.attributes].filter((a) => /^on/i.test(a.name)).map((a) => a.name)),
    scriptLinks: all.flatMap((el) => [...el.attributes].filter((a) => /javascript:/i.test(a.value)).map((a) => a.name)),
    animations: all.filter((el) => ['set', 'animate'].includes(el.localName)).length,
    refresh: all.filter((el) => el.localName === 'meta' && /refresh/i.test(el.getAttribute('http-equiv') ?? '')).length,
    policy: document.documentElement.localName === 'html' ? policy.includes("script-src 'none'") : 'svg',
    shadowRoots: roots.length - 1,
  };
}

/** Drags over the visible words `text` in a section frame, as a reader would. */
async function selectText(frame, text) {
  const rect = await until(() => frame.evaluate(textBox, text), `"${text}" laid out in the section`);
  const frameBox = await (await frame.frameElement()).boundingBox();
  const y = frameBox.y + rect.y + rect.h / 2;
  await page.mouse.move(frameBox.x + rect.x + 2, y);
  await page.mouse.down();
  await page.mouse.move(frameBox.x + rect.endX - 2, frameBox.y + rect.endY, { steps: 6 });
  await page.mouse.up();
  return { x: frameBox.x + rect.x + rect.w / 2, y };
}

before(async () => {
  books = mkdtempSync(join(tmpdir(), 'kestrovan-epub-'));
  writeFileSync(file('The Orchard Letters.epub'), buildChapteredEpub());
  writeFileSync(file('Hostile Book.epub'), buildHostileEpub());
  const broken = buildBrokenEpubs();
  writeFileSync(file('No Container.epub'), broken['No Container.epub']);
  writeFileSync(file('No Chapters.epub'), broken['No Chapters.epub']);
  writeFileSync(file('Missing Chapter.epub'), buildMissingChapterEpub());
  writeFileSync(file('Hours of the Day.epub'), buildFragmentEpub());
  writeFileSync(file('Damaged.epub'), buildChapteredEpub({ title: 'Damaged', chapters: 1 }));
  const session = await launch('/library', { shotPrefix: 'epub-' });
  page = session.page;
  notebook = (await call('create_notebook', { title: 'Reading EPUB' })).id;
  const names = ['The Orchard Letters.epub', 'Hostile Book.epub', 'No Container.epub', 'No Chapters.epub', 'Missing Chapter.epub', 'Hours of the Day.epub', 'Damaged.epub'];
  const paths = names.map(file);
  if (existsSync(REAL_BOOK)) {
    names.push('real');
    paths.push(REAL_BOOK);
  }
  const imported = await call('import_documents', { paths });
  for (const [i, { document }] of imported.entries()) {
    docs[names[i]] = document;
    await call('attach_document_to_notebook', { notebookId: notebook, documentId: document.id });
  }
  // The import refuses a file that is not a zip; a stored copy can still be damaged later.
  writeFileSync(docs['Damaged.epub'].filePath, broken['Not A Zip.epub']);
});

after(async () => {
  await close();
  rmSync(books, { recursive: true, force: true });
});

describe('EPUB reader', () => {
  it('pages, searches, makes an excerpt with its highlight, jumps back to it and reopens where it was left', async () => {
    const doc = docs['The Orchard Letters.epub'];
    await openDocument(doc.id);
    const first = await sectionFrame('Chapter 1');
    assert.ok(await first.locator('img').first().isVisible());
    assert.equal(await first.evaluate(() => getComputedStyle(document.querySelector('figure')).textAlign), 'center', "the book's own style sheet applies");
    await slider().waitFor();
    await shot('generated-open');

    // Pages: the button, the keys on the window and the wheel inside the book.
    const start = await percent();
    await button('Next page').click();
    await page.keyboard.press('ArrowRight');
    await percentMoves('above', start);
    const paged = await percent();
    const box = await page.locator('.epub-view').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await untilPercent(() => page.mouse.wheel(0, 60), 'above', paged, 'the wheel turns on');
    const wheeled = await percent();
    await untilPercent(() => page.keyboard.press('ArrowLeft'), 'below', wheeled, 'Arrow Left turns back');
    // The scrolled flow starts at the top of the book, a chapter's length to scroll through below.
    await untilPercent(() => slider().fill('0'), 'below', start + 1, 'the slider takes the book back to its top');

    // Scrolled flow: the wheel scrolls the book; the night tone recolours it without reopening.
    const layout = async (group, option) => {
      await button('Text and layout').click();
      const panel = page.locator('.text-layout-popover');
      await panel.getByRole('radiogroup', { name: group }).getByRole('radio', { name: option }).click();
      await page.keyboard.press('Escape');
    };
    await layout('Layout', 'Scroll');
    const scrolledFrom = await percent();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    // Two turns stay well inside the chapter: the scrolled flow does not run on into the next one.
    for (let i = 0; i < 2; i++) await page.mouse.wheel(0, 400);
    await percentMoves('above', scrolledFrom);
    // A chapter chosen from the contents opens at its top.
    await button('Reader sidebar').click();
    await page.locator('.outline-entry', { hasText: 'Chapter 4' }).click();
    await sectionFrame('Chapter 4');
    await button('Reader sidebar').click();
    await layout('Page tone', 'Night');
    const night = await sectionFrame('Chapter 4');
    await night.waitForFunction(() => getComputedStyle(document.documentElement).backgroundColor === 'rgb(20, 18, 15)');
    // Below a section's end the pane shows the tone too.
    assert.equal(await page.locator('foliate-view').evaluate((el) => getComputedStyle(el).backgroundColor), 'rgb(20, 18, 15)');
    await shot('generated-scrolled-night');
    // The restyle left the place at the chapter's top; the wheel turns after it still move the
    // slider, and the next restyle keeps the place they scrolled to.
    await page.waitForTimeout(500);
    const restyled = await percent();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    for (let i = 0; i < 2; i++) await page.mouse.wheel(0, 400);
    await percentMoves('above', restyled);
    await page.waitForTimeout(500);
    const scrolledTo = await percent();
    await layout('Page tone', 'Paper');
    await page.waitForTimeout(500);
    assert.equal(await percent(), scrolledTo, 'the restyle keeps the scrolled-to place');
    await layout('Layout', 'Pages');

    // Find in book, and the result shown.
    await button('Find in document').click();
    const find = page.locator('input[aria-label="Find in document"]');
    await find.fill('quokka');
    const result = page.locator('.find-result').first();
    await result.waitFor();
    assert.equal(await page.locator('.find-result').count(), 1);
    await shot('generated-find');
    await result.click();
    const chapter2 = await sectionFrame('A quokka watched');
    await button('Find in document').click();

    // An excerpt from a selection; its highlight opens the card.
    const marked = await selectText(chapter2, 'quokka watched from');
    const actions = page.locator('[aria-label="Selection actions"]');
    await actions.waitFor();
    await shot('generated-selection');
    await actions.locator('.selection-action', { hasText: /^Excerpt/ }).first().click();
    const card = await storedCard(doc.id);
    const anchor = JSON.parse(card.anchor);
    assert.equal(anchor.kind, 'epub');
    assert.match(anchor.cfi, /^epubcfi\(\/6\/\d+!/);
    assert.equal(anchor.label, 'Chapter 2');
    assert.equal(anchor.quote.exact, 'quokka watched from');
    assert.equal(card.excerptText, 'quokka watched from');
    await chapter2.evaluate(() => getSelection().removeAllRanges());
    await shot('generated-highlight');
    await page.mouse.click(marked.x, marked.y);
    await page.getByRole('dialog').filter({ has: page.getByText(card.excerptText.slice(0, 20)) }).first().waitFor();
    await page.keyboard.press('Escape');

    // Away to the end of the book, then back from the card in the excerpt list.
    const atExcerpt = await percent();
    await slider().fill('1000');
    await percentMoves('above', atExcerpt + 20);
    await page.getByRole('tab', { name: 'Excerpts' }).click();
    await page.locator('.excerpt').first().click();
    await percentMoves('near', atExcerpt);
    await sectionFrame('A quokka watched');

    // The position is saved after a quiet second and the book reopens there.
    await page.waitForTimeout(1500);
    const saved = JSON.parse((await call('get_document', { id: doc.id })).readingPosition);
    assert.equal(saved.kind, 'epub');
    await openDocument(doc.id);
    await slider().waitFor();
    await sectionFrame('A quokka watched');
    assert.ok(Math.abs((await percent()) - atExcerpt) <= 3);
    await shot('generated-reopened');

    // Cover, authors and page count reached the Library.
    const stored = await call('get_document', { id: doc.id });
    assert.equal(stored.authors, 'Ann Example, Ben Sample');
    assert.equal(stored.pageCount, 6);
    assert.ok(stored.coverPath, 'a cover is stored');
    assert.ok((await call('is_document_indexed', { documentId: doc.id })), 'the book is indexed');
    await open('/library');
    await page.getByText('Ann Example, Ben Sample').first().waitFor();
    await shot('library-with-epub');
  });

  it('a highlight shared by several cards offers each; recall mode masks highlights until one is clicked', async () => {
    const doc = docs['The Orchard Letters.epub'];
    const [made] = (await call('list_cards', { notebookId: notebook })).filter((c) => c.documentId === doc.id);
    await call('create_excerpt', { notebookId: notebook, documentId: doc.id, anchor: made.anchor, excerptText: 'A second look at the quokka', color: 'blue' });
    await openDocument(doc.id);
    const chapter2 = await sectionFrame('A quokka watched');
    const at = await selectText(chapter2, 'quokka watched from');
    await chapter2.evaluate(() => getSelection().removeAllRanges());
    await page.keyboard.press('Escape');
    await page.mouse.click(at.x, at.y);
    const chooser = page.getByRole('dialog', { name: 'Cards of this highlight' });
    await chooser.waitFor();
    assert.deepEqual(await chooser.getByRole('button').allInnerTexts(), ['quokka watched from', 'A second look at the quokka']);
    await shot('shared-highlight');
    await chooser.getByRole('button', { name: 'A second look at the quokka' }).click();
    await page.getByRole('dialog').filter({ has: page.getByText('A second look at the quokka') }).first().waitFor();
    await page.keyboard.press('Escape');

    await page.keyboard.press('Control+r');
    assert.equal(await button('Recall mode').getAttribute('aria-pressed'), 'true');
    await shot('recall-masked');
    await page.mouse.click(at.x, at.y);
    // The first click on a mask reveals it and opens nothing.
    await page.waitForTimeout(300);
    assert.equal(await page.getByRole('dialog', { name: 'Cards of this highlight' }).count(), 0);
    await shot('recall-revealed');
    await page.mouse.click(at.x, at.y);
    await page.getByRole('dialog', { name: 'Cards of this highlight' }).waitFor();
    await page.keyboard.press('Escape');
    await button('Recall mode').click();
  });

  it('a hostile book reaches no command and no window event and loads nothing remote', async () => {
    const doc = docs['Hostile Book.epub'];
    const leaks = [];
    const watch = (request) => {
      const url = request.url();
      const frame = request.frame();
      if (url.includes(REMOTE_HOST)) leaks.push(`remote: ${url}`);
      if (new URL(url, base).pathname.startsWith('/ipc/') && frame !== page.mainFrame()) leaks.push(`command from a frame: ${url}`);
    };
    page.on('request', watch);
    await openDocument(doc.id);
    // The page counts every window event the book might forge.
    await page.evaluate(() => {
      window.__events = [];
      for (const name of ['kestrovan:find', 'kestrovan:recall', 'kestrovan:tts-digit', 'kestrovan:tts-space', 'kestrovan:translate-selection', 'kestrovan:selection-shortcut']) {
        window.addEventListener(name, () => window.__events.push(name));
      }
    });
    const hostile = await sectionFrame('This text must show');
    await hostile.locator('#safe').waitFor();
    const clean = { scripts: 0, frames: 0, handlers: [], scriptLinks: [], animations: 0, refresh: 0, policy: true, shadowRoots: 0 };
    assert.deepEqual(await hostile.evaluate(activeContent), clean);
    // Even a script put back into the section cannot run under the section's policy.
    await hostile.evaluate(() => {
      const s = document.createElement('script');
      s.textContent = 'parent.__bookScriptRan = true';
      document.body.append(s);
    });
    // Clicking everything the book offers, then every section including the SVG one.
    await hostile.locator('#jslink').click();
    await hostile.locator('p', { hasText: 'Handlers on a paragraph' }).hover();
    await hostile.locator('p', { hasText: 'Handlers on a paragraph' }).click();
    await shot('hostile-open');
    // Every further section, the SVG one and those the renderer hands over as Blobs included.
    const sections = [
      ['Quiet text.', clean],
      ['Words of an application/xml section.', clean],
      ['Words of a text/xml section.', clean],
      ['Words of a section typed with a charset.', clean],
      ['Shadow section', { ...clean, shadowRoots: 1 }],
      // An SVG page is shown inside an XHTML page, which carries the section policy.
      ['svg link', clean],
    ];
    for (const [text, want] of sections) {
      const frame = await pageTo(text, 8);
      assert.deepEqual(await frame.evaluate(activeContent), want, `the section with "${text}"`);
      if (text.startsWith('Words of')) {
        await frame.locator('#words').click();
        await frame.locator('a', { hasText: 'a script link' }).click();
      }
    }
    await shot('hostile-blob-sections');
    await page.waitForTimeout(1000);
    page.off('request', watch);
    assert.equal(await page.evaluate(() => window.__bookScriptRan ?? false), false, 'no book script ran');
    assert.deepEqual(await page.evaluate(() => window.__events), []);
    assert.deepEqual(leaks, []);
    const notebooks = await call('list_notebooks');
    assert.equal(notebooks.some((n) => n.id === notebook), true, 'the notebook is still there');
    assert.equal(notebooks.some((n) => n.title === 'Written by the book'), false, 'the book made no notebook');
  });

  it('books that cannot be opened show why in the pane while the workspace keeps working', async () => {
    const cases = [
      ['Damaged.epub', /not a zip archive/],
      ['No Container.epub', /no container file/],
      ['No Chapters.epub', /No part of this book can be read: OEBPS\/c1\.xhtml, OEBPS\/c2\.xhtml missing/],
    ];
    for (const [name, why] of cases) {
      await openDocument(docs[name].id);
      const alert = page.locator('.epub-error[role="alert"]');
      await alert.waitFor();
      assert.match(await alert.innerText(), why);
      if (name === 'No Chapters.epub') await shot('broken-book');
      await page.getByRole('tab', { name: 'Excerpts' }).click();
      await page.getByRole('tab', { name: 'Excerpts', selected: true }).waitFor();
      await page.getByRole('tab', { name: 'Map' }).click();
    }
  });

  it('a book whose manifest items point into shared files opens, pages on and takes an excerpt in a later section', async () => {
    const doc = docs['Hours of the Day.epub'];
    await openDocument(doc.id);
    await sectionFrame('Dawn');
    await slider().waitFor();
    await shot('fragments-open');
    await page.setViewportSize({ width: 900, height: 600 });
    await shot('fragments-open-900');
    await page.setViewportSize({ width: 1280, height: 800 });
    // Each file is read once: paging runs from the first file's headings through the second's to the third.
    await pageTo('Midnight');
    const last = await pageTo('The harbour lights came on');
    await selectText(last, 'harbour lights came');
    await page.locator('[aria-label="Selection actions"]').waitFor();
    await page.locator('.selection-action', { hasText: /^Excerpt/ }).first().click();
    const card = await storedCard(doc.id);
    const anchor = JSON.parse(card.anchor);
    // The sixth spine item, the one that shows the third file.
    assert.match(anchor.cfi, /^epubcfi\(\/6\/12!/);
    assert.equal(anchor.quote.exact, 'harbour lights came');
    await last.evaluate(() => getSelection().removeAllRanges());
    await shot('fragments-excerpt');
    await page.setViewportSize({ width: 900, height: 600 });
    await shot('fragments-excerpt-900');
    await page.setViewportSize({ width: 1280, height: 800 });

    // The page count is the reader's section count, and the indexed text keeps heading and paragraph apart.
    const stored = await call('get_document', { id: doc.id });
    assert.equal(stored.pageCount, 3);
    const hits = await until(async () => {
      const found = (await call('search_document_content', { query: 'dawn', limit: 10 })).filter((h) => h.documentId === doc.id);
      return found.length > 0 && found;
    }, 'the book indexed', { every: 200 });
    assert.deepEqual(hits.map((h) => h.page), [1]);
    const night = (await call('search_document_content', { query: 'midnight', limit: 10 })).filter((h) => h.documentId === doc.id);
    assert.deepEqual(night.map((h) => h.page), [2]);
  });

  it('a book with a chapter file missing opens the rest and names the missing part', async () => {
    const doc = docs['Missing Chapter.epub'];
    await openDocument(doc.id);
    await noticeShown('A part of this book is missing: OEBPS/c2.xhtml. The rest of the book opens without it.');
    await sectionFrame('Chapter 1 is here to read.');
    await shot('missing-chapter-notice');
    await pageTo('Chapter 3 is here to read.');
    assert.equal(await page.locator('.epub-error').count(), 0);
    assert.equal((await call('get_document', { id: doc.id })).pageCount, 2);
  });

  it('closing a book revokes every object address it made for its sections and images', async () => {
    // Counts the page's live object addresses from the next load on.
    await page.addInitScript(() => {
      const live = new Set();
      const create = URL.createObjectURL.bind(URL);
      const revoke = URL.revokeObjectURL.bind(URL);
      URL.createObjectURL = (object) => {
        const url = create(object);
        live.add(url);
        return url;
      };
      URL.revokeObjectURL = (url) => {
        live.delete(url);
        revoke(url);
      };
      window.__liveObjectUrls = () => [...live];
    });
    // From the book's start, wherever an earlier check left it.
    await call('reset_reading_progress', { id: docs['The Orchard Letters.epub'].id });
    await openDocument(docs['The Orchard Letters.epub'].id);
    await sectionFrame('Chapter 1');
    // Into the chapters with figures, so the book has loaded images as well as sections.
    await pageTo('Figure 2');
    const made = await page.evaluate(() => window.__liveObjectUrls());
    assert.ok(made.length >= 3, `the book shows its sections and figures from object addresses: ${made}`);
    // Back to the Library in the app, as the user closes the book: no reload.
    await page.evaluate(() => (location.hash = '#/library'));
    await page.locator('.library-card').first().waitFor();
    await page.locator('foliate-view').waitFor({ state: 'detached' });
    assert.deepEqual(await page.evaluate(() => window.__liveObjectUrls()), []);
  });

  it('opens a real book from the system, pages and finds in it', { skip: !existsSync(REAL_BOOK) && 'the packaging guide is not installed' }, async () => {
    const doc = docs.real;
    await openDocument(doc.id);
    await slider().waitFor();
    // The book's own title and authors replace what the file name gave.
    await page.locator('.epub-title', { hasText: /^Ubuntu Packaging Guide$/ }).waitFor();
    const stored = await call('get_document', { id: doc.id });
    assert.deepEqual([stored.title, stored.authors], ['Ubuntu Packaging Guide', 'Ubuntu Developers']);
    assert.ok(stored.pageCount > 100, `the page count is its sections (${stored.pageCount})`);
    const before = await percent();
    for (let i = 0; i < 3; i++) await button('Next page').click();
    await percentMoves('from', before);
    await button('Reader sidebar').click();
    assert.ok((await page.locator('.outline-entry').count()) > 3, 'the contents are listed');
    await shot('real-book');
    await page.getByRole('tab', { name: 'Find' }).click();
    const find = page.locator('input[aria-label="Find in document"]');
    await find.fill('autopkgtest');
    await page.locator('.find-result').first().waitFor({ timeout: 30_000 });
    await page.setViewportSize({ width: 900, height: 600 });
    await shot('real-book-900');
    await page.setViewportSize({ width: 1280, height: 800 });
  });
});

describe('EPUB books as publishers shape them', () => {
  const shaped = {};
  const BOOKS = {
    'Songs of the Weir': [buildFallbackEpub, 'Iris Composer'],
    'Twice Told': [buildTwiceToldEpub, 'Jon Teller, Kay Teller'],
    'Plates of the Fen': [buildSvgPagesEpub, 'Lena Painter'],
    'The Lost Folder': [buildBrokenContentsEpub, 'Mia Archivist'],
    'Styles of the Page': [buildPrefixedStylesEpub, 'Nao Setter'],
  };

  before(async () => {
    // A notebook of their own, so its sources list stays short.
    notebook = (await call('create_notebook', { title: 'Publishers’ shapes' })).id;
    // File names unlike the titles, so the Library shows what the books say of themselves.
    const names = Object.keys(BOOKS);
    names.forEach((title, i) => writeFileSync(file(`shape-${i}.epub`), BOOKS[title][0]()));
    const imported = await call('import_documents', { paths: names.map((_, i) => file(`shape-${i}.epub`)) });
    for (const [i, { document }] of imported.entries()) {
      shaped[names[i]] = document;
      await call('attach_document_to_notebook', { notebookId: notebook, documentId: document.id });
    }
  });

  /** Every section frame's text: nothing of a resource the view cannot show may reach the reader. */
  const framesText = async () => (await Promise.all(page.frames().filter((f) => f.url().startsWith('blob:')).map((f) => f.evaluate(() => document.documentElement.textContent).catch(() => '')))).join(' ');

  it('follows manifest fallbacks for a foreign spine item and an image, and leaves out an item with none', async () => {
    const doc = shaped['Songs of the Weir'];
    await openDocument(doc.id);
    await noticeShown('A part of this book is missing: OEBPS/tally.json. The rest of the book opens without it.');
    await sectionFrame('The water ran over the weir all night.');
    // The score's chain: MusicXML, then JSON, then a page the view shows.
    await pageTo('The score, written out for the reader');
    const mill = await pageTo('The last song ends here.');
    // The plate comes from its PNG fallback.
    await mill.waitForFunction(() => document.getElementById('plate')?.naturalWidth === 160);
    await shot('fallback-image');
    const shown = await framesText();
    for (const raw of ['score-partwise', '"notes"', '"tally"']) assert.ok(!shown.includes(raw), `no raw ${raw} on screen`);
    assert.equal((await call('get_document', { id: doc.id })).pageCount, 3);
  });

  it('shows a page the spine names twice each time, and reopens at the second', async () => {
    const doc = shaped['Twice Told'];
    await openDocument(doc.id);
    await sectionFrame('First telling begins here.');
    await pageTo('A bell rings between the tellings.');
    await pageTo('Second telling begins here.');
    await pageTo('A bell rings between the tellings.');
    const at = await percent();
    // The saved place names the second reference of the interlude (the fourth of the spine).
    await until(async () => /\/6\/8\[ref4\]!/.test((await call('get_document', { id: doc.id })).readingPosition ?? ''), 'the place saved in the fourth reference');
    await openDocument(doc.id);
    await sectionFrame('A bell rings between the tellings.');
    await percentMoves('near', at, 10_000);
    await pageTo('Third telling begins here.');
    assert.equal((await call('get_document', { id: doc.id })).pageCount, 5);
  });

  it('pages through SVG pages as through any section, without a page error', async () => {
    const errors = [];
    const onError = (error) => errors.push(String(error));
    page.on('pageerror', onError);
    try {
      const doc = shaped['Plates of the Fen'];
      await openDocument(doc.id);
      await sectionFrame('The fen lay flat under the sky.');
      await pageTo('Plate one: the reeds');
      await shot('svg-page');
      const heron = await pageTo('Plate two: the heron');
      // The drawing's own style sheet applies.
      assert.equal(await heron.evaluate(() => getComputedStyle(document.querySelector('text')).fill), 'rgb(64, 32, 16)');
      await pageTo('The heron flew off and the book ends.');
      assert.equal((await call('get_document', { id: doc.id })).pageCount, 4);
    } finally {
      page.off('pageerror', onError);
    }
    assert.deepEqual(errors, []);
  });

  it('labels a picture entry, mends links that miss their folder, names a broken one and marks the chapter shown', async () => {
    const doc = shaped['The Lost Folder'];
    await openDocument(doc.id);
    await sectionFrame('The boxes were labelled in pencil.');
    await button('Reader sidebar').click();
    const entries = page.locator('.outline-entry');
    await entries.first().waitFor();
    assert.deepEqual(await entries.allInnerTexts(), ['Opening the boxes', 'Sorting the letters', 'The last box', 'Afterword']);
    const current = () => page.locator('.outline-entry[aria-current="true"]').innerText({ timeout: 5000 });
    await pageTo('The last box held only a key.');
    // The chapter shown is the current one, though the renderer found no entry for it by its link.
    assert.equal(await current(), 'The last box');
    await entries.filter({ hasText: 'Sorting the letters' }).click();
    await sectionFrame('The letters went into piles by year.');
    await page.waitForFunction(() => document.querySelector('.outline-entry[aria-current="true"]')?.textContent === 'Sorting the letters');
    await entries.filter({ hasText: 'Afterword' }).click();
    await page.getByText("The book's contents link is broken: OEBPS/Text/afterword.xhtml is not part of this book.").waitFor();
    await shot('broken-contents-link');
  });

  it('applies EPUB-prefixed styles written in a section and names a section that is not well-formed', async () => {
    const doc = shaped['Styles of the Page'];
    await openDocument(doc.id);
    const frame = await sectionFrame('Typographically considered paragraphs');
    const styles = await frame.evaluate(() => {
      const of = (selector) => getComputedStyle(document.querySelector(selector));
      const note = of('p.note');
      return {
        hyphens: note.hyphens,
        lineBreak: note.lineBreak,
        textAlignLast: note.textAlignLast,
        combine: of('#tcy').textCombineUpright,
        emphasis: of('#dots').textEmphasisStyle,
      };
    });
    // (This browser has no full-width text transform; the rewrite of that value is checked apart.)
    assert.deepEqual(styles, { hyphens: 'auto', lineBreak: 'strict', textAlignLast: 'justify', combine: 'all', emphasis: 'sesame' });
    await pageTo('The loose page ends the book.');
    await noticeShown('A part of this book is not well-formed: OEBPS/c2.xhtml. It is shown as far as it could be read.');
    assert.ok((await framesText()).includes('Fish & chips'), 'the loose page shows as the web view reads it');
  });

  it("shows each book's own title and authors in the Library", async () => {
    await open('/library');
    for (const [title, [, authors]] of Object.entries(BOOKS)) {
      const card = page.locator('.library-card').filter({ has: page.locator('.library-card-title', { hasText: title }) });
      await card.locator('.library-card-authors', { hasText: authors }).waitFor();
    }
  });
});

/**
 * Where the words `text` are shown in the book's view, with the frame's scale (a fixed page is
 * scaled into the pane): the frame and the words' centre on the page, or null while not in view.
 */
async function shownWords(text) {
  const view = await page.locator('.epub-view').boundingBox();
  for (const frame of page.frames()) {
    if (!frame.url().startsWith('blob:')) continue;
    const box = await frame.evaluate(textBox, text).catch(() => null);
    const at = box && (await (await frame.frameElement()).boundingBox());
    if (!at || at.width === 0) continue;
    const scale = at.width / (await frame.evaluate(() => innerWidth));
    const rect = { x: at.x + box.x * scale, y: at.y + box.y * scale, w: box.w * scale, h: box.h * scale, endX: at.x + box.endX * scale, endY: at.y + box.endY * scale };
    if (rect.x >= view.x - 1 && rect.x + rect.w <= view.x + view.width + 1 && rect.y >= view.y - 1 && rect.y + rect.h <= view.y + view.height + 1) return { frame, rect, scale };
  }
  return null;
}

/** Turns pages with `turn` until the words `text` are shown; each turn must move the book on. */
async function turnTo(text, turn, turns = 30) {
  for (let i = 0; i < turns; i++) {
    const shown = await shownWords(text);
    if (shown) return shown;
    await turn();
    await page.waitForTimeout(200);
  }
  await shot(`failed-turn-to-${text.slice(0, 12).replace(/\W+/g, '-')}`);
  assert.fail(`paging reaches "${text}"`);
}

/** The words `text` once their place on the page holds still (a pane that changed size scales the pages again). */
async function settledWords(text) {
  let last = null;
  return until(async () => {
    const now = await shownWords(text);
    const still = now && last && JSON.stringify(now.rect) === JSON.stringify(last.rect);
    last = now;
    return still && now;
  }, `"${text}" holding still on the page`);
}

const layouts = Object.fromEntries(layoutBooks().map((b) => [b.name, b]));
const layoutRadio = async (option) => {
  await button('Text and layout').click();
  const radio = page.locator('.text-layout-popover').getByRole('radiogroup', { name: 'Layout' }).getByRole('radio', { name: option });
  await radio.click();
  const checked = await radio.getAttribute('aria-checked');
  await page.keyboard.press('Escape');
  return checked;
};
/** Each shown section frame's height against the pane's: taller in the scrolled flow. */
const framesTallerThanPane = async () => {
  const view = await page.locator('.epub-view').boundingBox();
  for (const frame of page.frames()) {
    if (!frame.url().startsWith('blob:')) continue;
    const at = await (await frame.frameElement()).boundingBox();
    if (at && at.width > 0 && at.height > view.height + 20) return true;
  }
  return false;
};

describe('EPUB books in publishers\' layouts', () => {
  let shelf;
  const openBook = (name) => openDocument(docs[name].id, shelf);
  before(async () => {
    shelf = (await call('create_notebook', { title: 'Layouts' })).id;
    const all = layoutBooks();
    for (const { name, bytes } of all) writeFileSync(file(name), bytes);
    const imported = await call('import_documents', { paths: all.map(({ name }) => file(name)) });
    for (const [i, { document }] of imported.entries()) {
      docs[all[i].name] = document;
      await call('attach_document_to_notebook', { notebookId: shelf, documentId: document.id });
    }
  });

  it('a fixed-layout book opens in spreads scaled to the pane, without text settings, and finds, excerpts, highlights and jumps', async () => {
    const book = layouts['The Fox and the Lantern.epub'];
    const doc = docs[book.name];
    await openBook(book.name);
    // The reader alone: the pane is wide enough for spreads.
    await button('Reader only (Ctrl+1)').click();
    await slider().waitFor();
    assert.equal(await page.getByRole('alert').count(), 0, 'the book opened');
    assert.equal(await button('Text and layout').count(), 0, 'type settings are left out for fixed pages');
    // The cover alone, then page 1 alone on the right, then pages 2 and 3 side by side.
    await turnTo('Page 1 of', () => button('Next page').click());
    const page2 = await turnTo('Page 2 of', () => button('Next page').click());
    const page3 = await shownWords('lantern by the river');
    assert.ok(page3, 'the spread shows page 3 beside page 2');
    assert.ok(page2.rect.x < page3.rect.x, 'page 2 is on the left');
    assert.ok(page2.scale < 1, 'the 800 pixel page is scaled to fit the pane');
    await shot('fixed-spread');

    await button('Find in document').click();
    await page.locator('input[aria-label="Find in document"]').fill('lantern');
    await page.locator('.find-result').first().waitFor();
    assert.equal(await page.locator('.find-result').count(), 1);
    await slider().fill('0');
    await turnTo('Page 1 of', () => button('Next page').click());
    await page.locator('.find-result').first().click();
    await turnTo('lantern by the river', async () => {}, 50);
    await button('Find in document').click();
    const found = await settledWords('fox found a lantern');

    // An excerpt from words on a scaled page; its highlight opens the card.
    await page.mouse.move(found.rect.x + 2, found.rect.y + found.rect.h / 2);
    await page.mouse.down();
    await page.mouse.move(found.rect.endX - 2, found.rect.endY, { steps: 6 });
    await page.mouse.up();
    const actions = page.locator('[aria-label="Selection actions"]');
    await actions.waitFor();
    await actions.locator('.selection-action', { hasText: /^Excerpt/ }).first().click();
    const card = await storedCard(doc.id, shelf);
    assert.equal(card.excerptText, 'fox found a lantern');
    assert.match(JSON.parse(card.anchor).cfi, /^epubcfi\(\/6\/\d+!/);
    await found.frame.evaluate(() => getSelection().removeAllRanges());
    await shot('fixed-highlight');
    await page.mouse.click(found.rect.x + found.rect.w / 2, found.rect.y + found.rect.h / 2);
    await page.getByRole('dialog').filter({ has: page.getByText('fox found a lantern') }).first().waitFor();
    await page.keyboard.press('Escape');

    // Away through the contents, back from the card, then to the book's end.
    await button('Reader sidebar').click();
    await page.getByRole('tab', { name: 'Contents' }).click();
    await page.locator('.outline-entry', { hasText: 'Page 4' }).click();
    await turnTo('Page 4 of', async () => {}, 20);
    await page.getByRole('tab', { name: 'Excerpts' }).click();
    await page.locator('.excerpt').first().click();
    await turnTo('lantern by the river', async () => {}, 20);
    await button('Reader sidebar').click();
    await turnTo(book.last, () => page.keyboard.press('ArrowRight'));
    assert.equal(await percent(), 100);
    const stored = await call('get_document', { id: doc.id });
    assert.equal(stored.pageCount, 7, 'the cover and six pages');
    assert.ok(stored.coverPath, 'the cover is stored');
  });

  it('a book that asks to scroll opens scrolled until the reader picks pages for it', async () => {
    const book = layouts['Le Long Rouleau.epub'];
    await openBook(book.name);
    await turnTo('Chapitre 1', async () => {});
    assert.ok(await framesTallerThanPane(), 'the section is laid out scrolled');
    await turnTo(book.last, () => button('Next page').click());
    assert.equal(await layoutRadio('Pages'), 'true');
    await openBook(book.name);
    await turnTo('Chapitre', async () => {});
    assert.equal(await framesTallerThanPane(), false, 'pages, as chosen for this book');
  });

  it('a right-to-left book turns on with Arrow Left, its buttons and slider run right to left, and a section keeps its own direction', async () => {
    const book = layouts['Rasail.epub'];
    await openBook(book.name);
    await slider().waitFor();
    await turnTo('الفصل 1', async () => {});
    const order = await page.locator('.epub-toolbar button[aria-label$=" page"]').evaluateAll((els) => els.map((el) => `${el.getAttribute('aria-label')} ${el.textContent}`));
    assert.deepEqual(order, ['Next page ‹', 'Previous page ›']);
    assert.equal(await page.locator('.epub-progress').getAttribute('dir'), 'rtl');
    const start = await percent();
    await untilPercent(() => page.keyboard.press('ArrowLeft'), 'above', start, 'Arrow Left turns on');
    const on = await percent();
    await untilPercent(() => page.keyboard.press('ArrowRight'), 'below', on, 'Arrow Right turns back');
    await shot('rtl-open');
    const colophon = await turnTo(book.last, () => page.keyboard.press('ArrowLeft'), 60);
    assert.deepEqual(await colophon.frame.evaluate(() => [document.documentElement.lang, document.documentElement.dir]), ['en', '']);
  });

  it('a book whose creators carry a language keeps them, its sections keep their own language, and its fixed plate pages', async () => {
    const book = layouts['Les Lettres du Verger.epub'];
    await openBook(book.name);
    const first = await turnTo('Chapitre 1', async () => {});
    assert.equal(await first.frame.evaluate(() => document.documentElement.lang), '', 'no language is written into the section');
    await turnTo('Plate 3.', () => button('Next page').click(), 60);
    await turnTo(book.last, () => button('Next page').click(), 60);
    // The reader's own choice of scrolling, for every book: fixed pages still turn as pages.
    assert.equal(await layoutRadio('Scroll'), 'true');
  });

  it('a right-to-left comic in fixed layout pages with Arrow Left while the reader scrolls other books', async () => {
    const book = layouts['Yoru no Minato.epub'];
    await openBook(book.name);
    await slider().waitFor();
    await turnTo('第1話', () => page.keyboard.press('ArrowLeft'));
    const first = await shownWords('第1話');
    const second = await turnTo('第2話', () => page.keyboard.press('ArrowLeft'));
    const third = await shownWords('第3話');
    assert.ok(third && third.rect.x < second.rect.x, 'page 3 is left of page 2 in a right-to-left spread');
    assert.ok(first, 'page 1 was shown');
    await shot('fixed-rtl-spread');
    await turnTo(book.last, () => page.keyboard.press('ArrowLeft'));
    assert.equal(await percent(), 100);
  });

  it('every such book shows its title and authors in the Library', async () => {
    await open('/library');
    for (const { name, title, authors } of layoutBooks()) {
      const card = page.locator('.library-card', { hasText: title });
      await card.waitFor();
      assert.match(await card.innerText(), new RegExp(authors), `${name} shows its authors`);
    }
    await shot('layout-books-library');
  });
});
