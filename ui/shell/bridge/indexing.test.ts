// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { bodyText } from '../../testSupport/requestBody';
import { indexDocumentContent } from './reading';
import type { PageText } from './types';

afterEach(() => vi.unstubAllGlobals());

describe('indexDocumentContent', () => {
  it.each([0, 1, 50, 51, 123])('sends %i pages as exactly the JSON of its arguments', async (count) => {
    const pages: PageText[] = Array.from({ length: count }, (_, i) => ({
      page: i + 1,
      text: `text "${i}" \\ ü`,
      ...(i % 2 ? { heading: `H${i}` } : {}),
      chapterStart: i % 3 === 0,
    }));
    const bodies: string[] = [];
    vi.stubGlobal('fetch', async (_url: string, init: RequestInit) => {
      bodies.push(await bodyText(init.body));
      return new Response('null', { headers: { 'Content-Type': 'application/json' } });
    });
    await expect(indexDocumentContent('doc-1', pages)).resolves.toBeNull();
    expect(bodies).toEqual([JSON.stringify({ documentId: 'doc-1', pages })]);
  });
});
