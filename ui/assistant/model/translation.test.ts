import { describe, expect, it } from 'vitest';
import type { LlmSettingsView } from '../../shell/bridge/types';
import {
  explanationNote,
  initialTarget,
  isTooLong,
  noticeKey,
  noticeText,
  tooLongMessage,
  translateTitle,
  translationDestination,
  translationNote,
} from './translation';

describe('initialTarget', () => {
  it.each([
    { stored: 'de', browser: 'en-US', want: 'de' },
    { stored: 'xx-old', browser: 'en-US', want: 'en' },
    { stored: null, browser: 'zh-cn', want: 'zh-CN' },
    { stored: null, browser: 'pt-BR', want: 'pt' },
    { stored: null, browser: 'zh-TW', want: 'ru' },
    { stored: null, browser: '', want: 'ru' },
    { stored: null, browser: undefined, want: 'ru' },
  ])('stored $stored, browser $browser gives $want', ({ stored, browser, want }) => {
    expect(initialTarget(stored, browser)).toBe(want);
  });
});

describe('length limit', () => {
  it.each([
    { name: '5,000 letters', text: 'a'.repeat(5000), want: false },
    { name: '5,001 letters', text: 'a'.repeat(5001), want: true },
    { name: '5,000 astral characters are 10,000 units', text: '😀'.repeat(5000), want: false },
    { name: '5,001 astral characters', text: '😀'.repeat(5001), want: true },
  ])('$name', ({ text, want }) => {
    expect(isTooLong(text)).toBe(want);
  });

  it('formats the limit with the locale', () => {
    expect(tooLongMessage('en-US')).toBe('Select no more than 5,000 characters.');
  });
});

describe('notes and title', () => {
  it('builds the excerpt notes', () => {
    expect(explanationNote('  It means this.\n')).toBe('**Explanation**\n\nIt means this.');
    const t = { translatedText: 'Hallo', detectedSourceLanguage: 'en', engine: 'google' };
    expect(translationNote(t, 'de')).toBe('**Translation to German**\n\nHallo');
    expect(translationNote(t, 'xx')).toBe('**Translation**\n\nHallo');
  });

  it.each([
    { result: null, want: 'Translate to' },
    { result: { translatedText: 'x', detectedSourceLanguage: 'en', engine: 'google' }, want: 'EN -> ' },
    { result: { translatedText: 'x', detectedSourceLanguage: null, engine: 'acme/chat' }, want: 'Translate to' },
  ])('title after $result', ({ result, want }) => {
    expect(translateTitle(result)).toBe(want);
  });
});

const view = (changes: Partial<LlmSettingsView>): LlmSettingsView => ({
  enabled: true,
  preset: 'custom',
  baseUrl: 'http://127.0.0.1:8080/v1',
  chatModel: 'acme/chat',
  embeddingModel: '',
  translationModel: '',
  translationPrompt: '',
  translationRequest: 'auto',
  hasApiKey: false,
  translationProvider: 'model',
  translationPreset: '',
  strict: true,
  answerLanguage: '',
  temperature: 0.2,
  ...changes,
});

describe('where the text goes', () => {
  it.each([
    { name: 'the web service', settings: view({ translationProvider: 'google' }), want: { engine: 'web' } },
    { name: 'the model endpoint in use', settings: view({}), want: { engine: 'model', where: 'the model endpoint at 127.0.0.1:8080' } },
    { name: 'another preset', settings: view({ translationPreset: 'ollama' }), want: { engine: 'model', where: 'your Ollama endpoint' } },
    { name: 'no model falls back to the web service', settings: view({ chatModel: '' }), want: { engine: 'web' } },
    { name: 'the assistant off falls back too', settings: view({ enabled: false }), want: { engine: 'web' } },
    { name: 'settings not loaded', settings: undefined, want: { engine: 'web' } },
  ])('$name', ({ settings, want }) => {
    expect(translationDestination(settings)).toEqual(want);
  });

  it('names the destination and remembers each one on its own', () => {
    const web = translationDestination(view({ translationProvider: 'google' }));
    const local = translationDestination(view({}));
    expect(noticeText(web)).toBe('The selected text will be sent to Google through an unofficial translation service.');
    expect(noticeText(local)).toBe('The selected text will be sent to the model endpoint at 127.0.0.1:8080 for translation.');
    expect(noticeKey(web)).toBe('kestrovan.translationNoticeSeen');
    expect(noticeKey(local)).not.toBe(noticeKey(web));
  });
});
