// Browser suite of the Activity screen and the read-aloud settings against the real core:
// recorded reading and listening slices shown as minutes and pages, the day detail, the goal
// shared with Settings, a failed report with its retry, and the system voices of the stand-in.
// Started by run.sh on its own fresh data directory.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { buildPdf } from './fixtures/books.mjs';
import { callRaw, close, launch, open, shot } from './harness.mjs';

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

const stat = (label) => page.locator('.activity-stat', { has: page.getByText(label, { exact: true }) });

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'kestrovan-activity-'));
  session = await launch('/library', { shotPrefix: 'activity-' });
  page = session.page;
  const path = join(work, `${TITLE}.pdf`);
  writeFileSync(path, buildPdf({ title: TITLE, author: 'R. Reader', pages: 3 }));
  await call('import_documents', { paths: [path] });
  documentId = (await call('list_documents')).find((d) => d.title === TITLE).id;
  const now = Date.now();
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
    await page.setViewportSize({ width: 900, height: 600 });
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

after(() => {
  assert.deepEqual(session.pageErrors, []);
});
