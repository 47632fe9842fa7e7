import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

/** Reads a JSON fixture shared with the core's tests (tests/fixtures at the repository root). */
export function readSharedFixture<T>(name: string): T {
  return JSON.parse(readFileSync(resolve(__dirname, '../../tests/fixtures', name), 'utf8')) as T;
}
