import { getDocument, GlobalWorkerOptions } from 'pdfjs-dist';
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';
import { assetUrl } from '../shell/bridge/invoke';
import type { OpenedPdf } from './model/background';

function ensureWorker() {
  GlobalWorkerOptions.workerPort ??= new Worker(workerUrl, { type: 'module', name: 'pdfjs' });
}

/** A stored PDF opened with eval off, its page texts cached for this opening only. */
export async function openPdfForIndexing(filePath: string): Promise<OpenedPdf> {
  ensureWorker();
  const task = getDocument({ url: assetUrl(filePath), isEvalSupported: false, enableXfa: false });
  let pdf;
  try {
    pdf = await task.promise;
  } catch (error) {
    await task.destroy();
    throw error;
  }
  const cache = new Map<number, string>();
  return {
    pdf,
    textOf: async (p) => {
      const cached = cache.get(p);
      if (cached !== undefined) return cached;
      const page = await pdf.getPage(p);
      const content = await page.getTextContent();
      const text = content.items
        .flatMap((item) => ('str' in item && item.str !== '' ? [item.str] : []))
        .join(' ');
      cache.set(p, text);
      return text;
    },
    close: () => task.destroy(),
  };
}
