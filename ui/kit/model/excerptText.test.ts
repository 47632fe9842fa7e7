import { describe, expect, it } from 'vitest';
import { readSharedFixture } from '../../testSupport/fixtures';
import { normalizeExcerptText } from './excerptText';

interface Case {
  name: string;
  input: string;
  core: string;
  front: string;
}

const cases = readSharedFixture<Case[]>('excerpt_text_cases.json');

describe('normalizeExcerptText', () => {
  it.each(cases.map((c) => [c.name, c] as const))('%s', (_name, c) => {
    expect(normalizeExcerptText(c.input)).toBe(c.front);
  });

  it('is idempotent on every fixture output', () => {
    for (const c of cases) expect(normalizeExcerptText(c.front), c.name).toBe(c.front);
  });

  it('the fixture marks exactly the rows where the two rules differ', () => {
    for (const c of cases) expect(c.name.startsWith('differs:'), c.name).toBe(c.core !== c.front);
  });
});
