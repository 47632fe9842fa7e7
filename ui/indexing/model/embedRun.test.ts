import { describe, expect, it } from 'vitest';
import { embedRunNotice } from './embedRun';

describe('embedRunNotice', () => {
  const reason = 'input (590 tokens) is too large to process. increase the physical batch size (current batch size: 512)';

  it('names the count and the server reason once for the run', () => {
    expect(embedRunNotice({ chunks: 20, embedded: 18, skipped: 2, skipReason: reason })).toEqual({
      kind: 'warning',
      title: '2 passages could not be embedded',
      description: `The model server said: ${reason}. They are still found by their words; the next run tries them again.`,
    });
    expect(embedRunNotice({ chunks: 3, embedded: 2, skipped: 1, skipReason: 'x' })?.title).toBe('1 passage could not be embedded');
  });

  it('names the passages embedded from their first part, with the server limit', () => {
    expect(embedRunNotice({ chunks: 40, embedded: 40, shortened: 31, tokenLimit: 512 })).toEqual({
      kind: 'info',
      title: '31 passages embedded from their first part',
      description: 'The whole text is still found by its words and cited whole; the model server takes at most 512 tokens at once.',
    });
    expect(embedRunNotice({ chunks: 4, embedded: 4, shortened: 1, tokenLimit: 8192 })?.title).toBe('1 passage embedded from their first part');
  });

  it('is one warning when passages were both skipped and shortened', () => {
    const notice = embedRunNotice({ chunks: 40, embedded: 39, skipped: 1, skipReason: '413 Payload Too Large', shortened: 12, tokenLimit: 512 });
    expect(notice?.kind).toBe('warning');
    expect(notice?.title).toBe('1 passage could not be embedded');
    expect(notice?.description).toBe(
      'The model server said: 413 Payload Too Large. They are still found by their words; the next run tries them again. 12 more passages were embedded from their first part: the model server takes at most 512 tokens at once.',
    );
  });

  it('is absent when every passage was embedded whole', () => {
    expect(embedRunNotice({ chunks: 20, embedded: 20 })).toBeNull();
    expect(embedRunNotice({ chunks: 20, embedded: 20, skipped: 0, shortened: 0 })).toBeNull();
  });
});
