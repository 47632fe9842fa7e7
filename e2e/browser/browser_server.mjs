// One headless Chromium shared by the browser suite files run.sh starts: prints
// "BROWSER <ws endpoint>" and runs until SIGTERM. Each suite file connects and works in a
// fresh context of its own (harness.mjs), so nothing a file leaves carries over.
import { createRequire } from 'node:module';
import { CHROMIUM_FLAGS } from './chromium.mjs';

const require = createRequire(new URL('../../ui/package.json', import.meta.url));
const { chromium } = require('playwright-core');

const server = await chromium.launchServer({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_FLAGS });
console.log(`BROWSER ${server.wsEndpoint()}`);
const stop = () => server.close().then(() => process.exit(0));
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
