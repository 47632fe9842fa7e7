/** The largest cover image kept; a larger one is left out (and logged), never scaled down. */
export const MAX_COVER_BYTES = 8 * 1024 * 1024;

/** The book's cover image as the book holds it: its own bytes; null without one or when too large. */
export async function coverBytes(image: Blob | null): Promise<Uint8Array | null> {
  if (!image || image.size === 0) return null;
  if (image.size > MAX_COVER_BYTES) {
    console.warn(`epub cover left out: ${image.size} bytes is more than ${MAX_COVER_BYTES}`);
    return null;
  }
  return new Uint8Array(await image.arrayBuffer());
}
