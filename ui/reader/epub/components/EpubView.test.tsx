import { render, waitFor } from '@testing-library/react';
import type { FoliateBook } from 'foliate-js/view.js';
import { afterEach, expect, it, vi } from 'vitest';
import { DEFAULT_LOOK } from '../model/epubStyles';

// The package reads as an empty book; the renderer element is jsdom's unknown element, so showing
// the book fails after it was read, as a book whose first section cannot be shown does.
const book = vi.hoisted(() => ({ sections: [], destroy: vi.fn() }));
vi.mock('foliate-js/view.js', () => ({ makeBook: async () => book }));
vi.mock('foliate-js/overlayer.js', () => ({ Overlayer: { highlight: () => null } }));
vi.mock('../../../books/fetchAsset', () => ({ fetchAsset: async () => new Blob(['PK']) }));
vi.mock('../../../books/openBook', () => ({ assertZip: async () => {}, readableSections: async () => ({ missing: [] }) }));

const { EpubView } = await import('./EpubView');

afterEach(() => vi.unstubAllGlobals());

it('closing a book destroys it and asks the window to give back what it held', async () => {
  const release = vi.fn();
  vi.stubGlobal('kestrovanReleaseMemory', release);
  const logged = [vi.spyOn(console, 'error').mockImplementation(() => {}), vi.spyOn(console, 'warn').mockImplementation(() => {})];
  const read = vi.fn<(b: FoliateBook) => void>();
  const { unmount } = render(
    <EpubView filePath="/books/a.epub" fileName="a.epub" initialCfi={null} cards={[]} look={DEFAULT_LOOK} onBookRead={read} onError={() => {}} />,
  );
  await waitFor(() => expect(read).toHaveBeenCalledWith(book, 0));
  expect(release).not.toHaveBeenCalled();
  unmount();
  expect(book.destroy).toHaveBeenCalledTimes(1);
  expect(release).toHaveBeenCalledTimes(1);
  for (const spy of logged) spy.mockRestore();
});
