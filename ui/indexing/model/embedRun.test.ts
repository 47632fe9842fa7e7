import { describe, expect, it } from 'vitest';
import { skippedNotice } from './embedRun';

describe('skippedNotice', () => {
  it('names the count and the server reason once for the run', () => {
    const reason = 'input (590 tokens) is too large to process. increase the physical batch size (current batch size: 512)';
    expect(skippedNotice({ chunks: 20, embedded: 18, skipped: 2, skipReason: reason })).toEqual({
      title: '2 passages could not be embedded',
      description: `The model server said: ${reason}. They are still found by their words; the next run tries them again.`,
    });
    expect(skippedNotice({ chunks: 3, embedded: 2, skipped: 1, skipReason: 'x' })?.title).toBe('1 passage could not be embedded');
  });

  it('is absent when nothing was skipped', () => {
    expect(skippedNotice({ chunks: 20, embedded: 20 })).toBeNull();
    expect(skippedNotice({ chunks: 20, embedded: 20, skipped: 0 })).toBeNull();
  });
});
