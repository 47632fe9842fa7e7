import type { LlmSettingsView, Translation } from '../../shell/bridge/types';
import { providerPresets } from '../../settings/model/presets';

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

/** Where a translation goes: the web service, or the model endpoint of the settings. */
export type TranslationDestination = { engine: 'web' } | { engine: 'model'; where: string };

/** The engine the core will use for a translation with these settings. */
export function translationDestination(settings: LlmSettingsView | undefined): TranslationDestination {
  if (!settings || settings.translationProvider !== 'model' || !settings.enabled) return { engine: 'web' };
  const preset = settings.translationPreset.trim();
  if (preset !== '' && preset !== settings.preset) return { engine: 'model', where: `your ${presetLabel(preset)} endpoint` };
  if ((settings.translationModel.trim() || settings.chatModel.trim()) === '') return { engine: 'web' };
  return { engine: 'model', where: endpointName(settings.baseUrl) };
}

const presetLabel = (value: string) => providerPresets.find((p) => p.value === value)?.label ?? value;

function endpointName(baseUrl: string): string {
  try {
    return `the model endpoint at ${new URL(baseUrl).host}`;
  } catch {
    return 'your model endpoint';
  }
}

/** Each destination is accepted once; the web service keeps its original key. */
export function noticeKey(destination: TranslationDestination): string {
  return destination.engine === 'web' ? 'kestrovan.translationNoticeSeen' : 'kestrovan.translationModelNoticeSeen';
}

export function noticeText(destination: TranslationDestination): string {
  return destination.engine === 'web'
    ? 'The selected text will be sent to Google through an unofficial translation service.'
    : `The selected text will be sent to ${destination.where} for translation.`;
}
