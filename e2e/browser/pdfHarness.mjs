// The PDF viewer's own test page (ui/bench/pdf, built apart from the app) served from a small
// local server that answers byte ranges like the asset route, and one Chromium page on it.
// Shared by the viewer's browser checks and its benchmark.
import { execFileSync } from 'node:child_process';
import { createReadStream, existsSync, mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { WAIT_MS } from './waits.mjs';

const root = new URL('../..', import.meta.url).pathname;
const require = createRequire(join(root, 'ui/package.json'));
const { chromium } = require('playwright-core');
export const harnessDir = join(root, 'build/pdf-harness');

const MIME = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.css': 'text/css',
  '.wasm': 'application/wasm',
  '.pdf': 'application/pdf',
};

/** Builds the test page (a few seconds). */
export function buildHarness() {
  execFileSync('npx', ['vite', 'build', '--config', 'bench/pdf/vite.config.ts'], { cwd: join(root, 'ui'), stdio: 'inherit' });
}

/**
 * Serves the test page and `files` (name -> path) under /files/NAME with byte ranges. `served`
 * counts the bytes sent per file name.
 */
export async function serve(files) {
  const served = Object.fromEntries(Object.keys(files).map((name) => [name, 0]));
  const server = createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    const name = url.pathname.startsWith('/files/') ? decodeURIComponent(url.pathname.slice(7)) : null;
    const path = name !== null ? files[name] : join(harnessDir, normalize(url.pathname === '/' ? '/harness.html' : url.pathname));
    if (!path || !path.startsWith('/') || !existsSync(path) || !statSync(path).isFile()) {
      res.writeHead(404).end();
      return;
    }
    const size = statSync(path).size;
    const headers = { 'Content-Type': MIME[extname(path)] ?? 'application/octet-stream', 'Accept-Ranges': 'bytes' };
    const range = /^bytes=(\d+)-(\d*)$/.exec(req.headers.range ?? '');
    let start = 0;
    let end = size - 1;
    if (range) {
      start = Number(range[1]);
      end = range[2] ? Math.min(Number(range[2]), size - 1) : size - 1;
      if (start >= size) {
        res.writeHead(416, { 'Content-Range': `bytes */${size}` }).end();
        return;
      }
      res.writeHead(206, { ...headers, 'Content-Range': `bytes ${start}-${end}/${size}`, 'Content-Length': end - start + 1 });
    } else res.writeHead(200, { ...headers, 'Content-Length': size });
    if (name !== null) served[name] += end - start + 1;
    createReadStream(path, { start, end }).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { base: `http://127.0.0.1:${server.address().port}/`, served, close: () => new Promise((r) => server.close(r)) };
}

/** Fixture bytes written to a temporary folder; returns name -> path. */
export function writeFixtures(buffers) {
  const dir = mkdtempSync(join(tmpdir(), 'kestrovan-pdfs-'));
  const files = {};
  for (const [name, bytes] of Object.entries(buffers)) {
    files[name] = join(dir, name);
    writeFileSync(files[name], bytes);
  }
  return { files, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

/** A fresh Chromium on its own profile; `open(base)` gives a page on the test page. */
export async function launchBrowser({ width = 1280, height = 800, deviceScaleFactor = 1 } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'kestrovan-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width, height },
    deviceScaleFactor,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--enable-precise-memory-info', '--js-flags=--expose-gc'],
  });
  context.setDefaultTimeout(WAIT_MS);
  const errors = [];
  return {
    context,
    errors,
    async open(base) {
      const page = await context.newPage();
      page.on('pageerror', (error) => errors.push(String(error)));
      await page.goto(base);
      await page.waitForFunction(() => 'harness' in window);
      return page;
    },
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

export const artifactsDir = () => {
  const dir = process.env.KESTROVAN_ARTIFACTS ?? join(root, 'build/e2e-artifacts');
  mkdirSync(dir, { recursive: true });
  return dir;
};
