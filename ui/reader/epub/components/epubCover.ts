import { coverCanvasSize } from '../../../library/model/pdfMetadata';

/** The book's cover image drawn 360 pixels wide as PNG bytes; null when it cannot be decoded or drawn. */
export async function coverPng(image: Blob | null): Promise<Uint8Array | null> {
  if (!image) return null;
  try {
    const bitmap = await createImageBitmap(image);
    const size = coverCanvasSize(bitmap.width, bitmap.height);
    const canvas = document.createElement('canvas');
    canvas.width = size.width;
    canvas.height = size.height;
    const context = canvas.getContext('2d');
    if (!context) return null;
    context.drawImage(bitmap, 0, 0, size.width, size.height);
    bitmap.close();
    const png = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
    return png ? new Uint8Array(await png.arrayBuffer()) : null;
  } catch (error) {
    console.warn('epub cover could not be drawn', error);
    return null;
  }
}
