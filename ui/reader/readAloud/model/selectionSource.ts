import { normalizeExcerptText } from '../../../kit/model/excerptText';
import type { ReadAloudSource } from './types';

/** A selection read on its own, apart from the pages: one unit holding the text in excerpt form. */
export function selectionSource(text: string, locale?: string): ReadAloudSource {
  const unitText = normalizeExcerptText(text);
  return { unitCount: 1, ...(locale ? { locale } : {}), getUnitText: () => Promise.resolve(unitText) };
}
