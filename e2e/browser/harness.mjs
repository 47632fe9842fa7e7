// What every browser suite shares: the environment run.sh passes, one Chromium page on the
// loopback server, screenshots, fresh loads and command calls from the page.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { until, WAIT_MS } from './waits.mjs';

const require = createRequire(new URL('../../ui/package.json', import.meta.url));
const { chromium } = require('playwright-core');

export const base = process.env.KESTROVAN_URL;
const token = process.env.KESTROVAN_TOKEN;
const artifacts = process.env.KESTROVAN_ARTIFACTS ?? 'build/e2e-artifacts';
if (!base || !token) throw new Error('KESTROVAN_URL and KESTROVAN_TOKEN must be set (use run.sh)');
mkdirSync(artifacts, { recursive: true });

const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

let session;

/**
 * Starts Chromium on a fresh profile and opens `route` with the token, which the server also
 * sets as a cookie. Page errors and unexpected console errors are collected in the session.
 */
export async function launch(route, { shotPrefix = '' } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'kestrovan-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1280, height: 800 },
    args: CHROMIUM_FLAGS,
  });
  context.setDefaultTimeout(WAIT_MS);
  await context.addInitScript(recordNotices);
  const page = context.pages()[0] ?? (await context.newPage());
  session = { context, page, profile, shotPrefix, pageErrors: [], consoleErrors: [] };
  page.on('pageerror', (error) => session.pageErrors.push(String(error)));
  page.on('console', (message) => {
    // A failing command answers 400, which the browser logs, and the router logs the route errors
    // it shows; the tests check that the screens show those failures.
    const text = message.text();
    if (message.type() === 'error' && !/status of 400|^CommandError: /.test(text)) session.consoleErrors.push(text);
  });
  session.firstResponse = await page.goto(`${base}?token=${token}#${route}`);
  await page.getByRole('navigation', { name: 'Main' }).waitFor();
  return session;
}

/**
 * Runs in the page before its own scripts: keeps every notice shown (its title and description), with
 * when it came and went. A notice leaves by itself after a few seconds of the page's clock, which a
 * busy machine can spend before a check first looks.
 */
function recordNotices() {
  const shown = [];
  window.__noticesShown = shown;
  const seen = new Map();
  const look = () => {
    for (const toast of document.querySelectorAll('[data-sonner-toast]')) {
      const title = toast.querySelector('[data-title]')?.textContent ?? '';
      const description = toast.querySelector('[data-description]')?.textContent ?? '';
      const key = `${title}\n${description}`;
      if (!title || seen.get(toast)?.key === key) continue;
      const entry = { title, description, shownAt: performance.now(), goneAt: null };
      seen.set(toast, { key, entry });
      shown.push(entry);
    }
    for (const [toast, { entry }] of seen) {
      if (toast.isConnected) continue;
      seen.delete(toast);
      entry.goneAt = performance.now();
    }
  };
  new MutationObserver(look).observe(document, { childList: true, subtree: true, characterData: true });
}

/**
 * Waits until a notice whose title or description is `text` (or matches it, a RegExp) has been shown
 * since the page loaded, whether or not it is still up.
 */
export async function noticeShown(text) {
  const want = text instanceof RegExp ? { source: text.source, flags: text.flags } : { plain: text };
  const found = (w) => {
    const match = w.plain !== undefined ? (t) => t === w.plain : (t) => new RegExp(w.source, w.flags).test(t);
    return (window.__noticesShown ?? []).some((n) => match(n.title) || match(n.description));
  };
  try {
    await session.page.waitForFunction(found, want);
  } catch (error) {
    const shown = await session.page.evaluate(() => window.__noticesShown ?? []).catch(() => []);
    throw new Error(`no notice ${text} shown; the notices shown: ${JSON.stringify(shown)}: ${error.message}`);
  }
}

export async function close() {
  await session?.context.close();
  if (session?.profile) rmSync(session.profile, { recursive: true, force: true });
}

async function settle() {
  await session.page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
}

export async function shot(name) {
  await settle();
  await session.page.screenshot({ path: join(artifacts, `${session.shotPrefix}${name}.png`) });
}

/** Loads the page afresh at a route, so no state of an earlier test carries over. */
export async function open(path) {
  await session.page.goto('about:blank');
  await session.page.goto(`${base}#${path}`);
  await session.page.getByRole('navigation', { name: 'Main' }).waitFor();
}

/** Calls a command from the page, as the bridge does, and returns the raw answer. */
export async function callRaw(command, args = {}) {
  return session.page.evaluate(
    async ([c, a]) => {
      const response = await fetch(`/ipc/${c}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(a),
      });
      return { status: response.status, body: await response.json() };
    },
    [command, args],
  );
}

/** The native picker does not exist under the loopback server; while `body` runs it answers `paths`. */
export async function withPicker(paths, body) {
  const { page } = session;
  await page.route('**/shell/dialog/open', (route) =>
    route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(paths) }),
  );
  try {
    await body();
  } finally {
    await page.unroute('**/shell/dialog/open');
  }
}

/** Calls a command from the page and returns its answer, failing on anything but 200. */
export async function call(command, args = {}) {
  const answer = await callRaw(command, args);
  if (answer.status !== 200) throw new Error(`${command}: ${answer.status} ${JSON.stringify(answer.body)}`);
  return answer.body;
}

/** The centre of an element on screen. */
export async function centre(locator) {
  const box = await locator.boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

/**
 * The centre of an element once it has stopped moving (the map's camera may still be on its way):
 * the same box before and after three drawn frames. Frames, not a pause: on a busy machine two reads
 * a pause apart can fall inside one long frame of a camera move and take it for rest.
 */
export async function settledCentre(locator) {
  const frames = () =>
    locator.page().evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(done)))));
  let last = await centre(locator);
  return until(async () => {
    await frames();
    const now = await centre(locator);
    const still = Math.abs(now.x - last.x) < 0.5 && Math.abs(now.y - last.y) < 0.5;
    last = now;
    return still && now;
  }, 'the element standing still');
}
