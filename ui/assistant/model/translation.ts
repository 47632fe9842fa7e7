import type { LlmSettingsView, Translation } from '../../shell/bridge/types';

export const translationLanguages = [
  { code: 'ru', label: 'Russian' },
  { code: 'en', label: 'English' },
  { code: 'de', label: 'German' },
  { code: 'fr', label: 'French' },
  { code: 'es', label: 'Spanish' },
  { code: 'it', label: 'Italian' },
  { code: 'pt', label: 'Portuguese' },
  { code: 'pl', label: 'Polish' },
  { code: 'uk', label: 'Ukrainian' },
  { code: 'tr', label: 'Turkish' },
  { code: 'zh-CN', label: 'Chinese (simplified)' },
  { code: 'ja', label: 'Japanese' },
  { code: 'ko', label: 'Korean' },
] as const;

export type TranslationCode = (typeof translationLanguages)[number]['code'];

export const TRANSLATION_CODES: readonly TranslationCode[] = translationLanguages.map((l) => l.code);
export const TARGET_LANGUAGE_KEY = 'kestrovan.translationTargetLanguage';
export const MAX_TRANSLATION_CHARS = 5000;

export function languageLabel(code: string): string | null {
  return translationLanguages.find((l) => l.code === code)?.label ?? null;
}

/** The stored target when it is one of ours, else the browser's language, else Russian. */
export function initialTarget(stored: string | null, browserLanguage: string | null | undefined): TranslationCode {
  const known = TRANSLATION_CODES.find((code) => code === stored);
  if (known) return known;
  const lang = (browserLanguage ?? '').toLowerCase();
  const whole = TRANSLATION_CODES.find((code) => code.toLowerCase() === lang);
  if (whole) return whole;
  const primary = lang.split('-')[0];
  return TRANSLATION_CODES.find((code) => code.toLowerCase() === primary) ?? 'ru';
}

/** More than 5,000 code points. */
export function isTooLong(normalized: string): boolean {
  // Code points, not UTF-16 units; a string this short in units cannot be too long.
  if (normalized.length <= MAX_TRANSLATION_CHARS) return false;
  return Array.from(normalized).length > MAX_TRANSLATION_CHARS;
}

export function tooLongMessage(locale?: string): string {
  return `Select no more than ${MAX_TRANSLATION_CHARS.toLocaleString(locale)} characters.`;
}

/** "EN -> " after a web translation that detected the language, else "Translate to". */
export function translateTitle(result: Translation | null): string {
  const detected = result?.detectedSourceLanguage;
  return detected ? `${detected.toUpperCase()} -> ` : 'Translate to';
}

export function explanationNote(text: string): string {
  return `**Explanation**\n\n${text.trim()}`;
}

export function translationNote(translation: Translation, code: string): string {
  const label = languageLabel(code);
  return `**Translation${label ? ` to ${label}` : ''}**\n\n${translation.translatedText}`;
}

/** A place a selection may be sent to for translation. */
export type TranslationDestination = { engine: 'web' } | { engine: 'model'; baseUrl: string; model: string };

const web: TranslationDestination = { engine: 'web' };

/**
 * Where the core sends a selection, by its own answer (`translationTarget`): the model target when
 * the engine is a model and one is usable; otherwise the web service, and then the model target,
 * if any, which answers when the web service refuses.
 */
export function translationDestinations(settings: LlmSettingsView): TranslationDestination[] {
  const target = settings.translationTarget;
  if (!target) return [web];
  const model: TranslationDestination = { engine: 'model', baseUrl: target.baseUrl, model: target.model };
  return settings.translationProvider === 'model' ? [model] : [web, model];
}

function endpointName(baseUrl: string): string {
  try {
    return `the model endpoint at ${new URL(baseUrl).host}`;
  } catch {
    return 'your model endpoint';
  }
}

/**
 * Each destination is accepted on its own: the web service under its original key, a model
 * endpoint under its address, so accepting a local one does not cover a remote one.
 */
export function noticeKey(destination: TranslationDestination): string {
  return destination.engine === 'web' ? 'kestrovan.translationNoticeSeen' : `kestrovan.translationModelNoticeSeen ${destination.baseUrl}`;
}

export function noticeText(destinations: readonly TranslationDestination[]): string {
  const [first, fallback] = destinations;
  if (first?.engine !== 'web') return `The selected text will be sent to ${first ? endpointName(first.baseUrl) : 'your model endpoint'} for translation.`;
  const sentence = 'The selected text will be sent to Google through an unofficial translation service.';
  return fallback?.engine === 'model' ? `${sentence} When Google refuses, it goes to ${endpointName(fallback.baseUrl)} instead.` : sentence;
}
