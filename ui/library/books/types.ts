/** A stored PDF held open for reading its metadata and cover; `close` must be called in every case. */
export interface OpenPdfBook {
  /** The document information dictionary as pdf.js reads it (`Title`, `Author`, ...). */
  info: Record<string, unknown>;
  pageCount: number;
  /** Page 1 as PNG bytes, or null when it cannot be drawn. */
  renderCover: () => Promise<Uint8Array | null>;
  close: () => Promise<void>;
}

/** Reader of the stored copies; it loads the file through its asset URL. */
export interface BookReaders {
  openPdf: (filePath: string) => Promise<OpenPdfBook>;
}
