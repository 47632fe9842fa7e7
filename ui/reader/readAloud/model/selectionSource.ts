import { normalizeExcerptText } from '../../../kit/model/excerptText';
import { locateQuote, type TextRange } from '../../model/find';
import type { ReadAloudOptions, ReadAloudSource } from './types';

/** A selection read on its own, apart from the pages: one unit holding the text in excerpt form. */
export function selectionSource(text: string, locale?: string): ReadAloudSource {
  const unitText = normalizeExcerptText(text);
  return { unitCount: 1, ...(locale ? { locale } : {}), getUnitText: () => Promise.resolve(unitText) };
}

/** How a page selection is read: over its range on the page when it can be found there, else on its own. */
export type PageSelectionReading = { followsPages: true; options: ReadAloudOptions } | { followsPages: false; source: ReadAloudSource };

export async function pageSelectionReading(
  page: number,
  text: string,
  known: TextRange | null,
  pageText: (page: number) => Promise<string>,
): Promise<PageSelectionReading> {
  const range = known ?? locateQuote(await pageText(page).catch(() => ''), text);
  if (!range) return { followsPages: false, source: selectionSource(text) };
  return { followsPages: true, options: { unit: page, charOffset: range.start, endUnit: page, endOffset: range.end } };
}
