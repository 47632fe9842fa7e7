import { afterAll, afterEach } from 'vitest';
import { cleanup, configure } from '@testing-library/react';

// Screens load their route chunks on first render; a busy machine needs more than a second.
configure({ asyncUtilTimeout: 5000 });

afterEach(() => {
  cleanup();
  // Plain Node, where a model's tests run, has neither.
  globalThis.localStorage?.clear();
  globalThis.sessionStorage?.clear();
});

// A notice that closes removes itself 200 ms later; let such timers fire while the page still
// exists, not after the file's environment is gone.
// A model's file in plain Node has no page to wait for.
afterAll(() => (typeof document === 'undefined' ? undefined : new Promise<void>((done) => setTimeout(done, 300))));
