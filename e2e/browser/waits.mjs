// The one limit of every wait in the browser suites. A wait is for something the page or the core
// gives; the limit only ends a wait for what never comes, so it is long enough for a machine whose
// cores are all busy. KESTROVAN_WAIT_MS sets another.
export const WAIT_MS = Number(process.env.KESTROVAN_WAIT_MS ?? 120_000);

const pause = (ms) => new Promise((done) => setTimeout(done, ms));

/**
 * Asks `check` every `every` ms until it gives a truthy value, and returns that value; fails
 * naming `what` when the limit passes first.
 */
export async function until(check, what, { every = 100 } = {}) {
  const end = Date.now() + WAIT_MS;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`${what}: not within ${WAIT_MS / 1000} s`);
    await pause(every);
  }
}
