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
  translationDestinations,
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
  translationTarget: null,
  ...changes,
});

describe('where the text goes', () => {
  const local = { baseUrl: 'http://127.0.0.1:8080/v1', model: 'acme/chat' };
  const remote = { baseUrl: 'https://models.example.com/v1', model: 'acme/big' };
  const webNotice = 'The selected text will be sent to Google through an unofficial translation service.';
  it.each([
    { name: 'the model engine with a usable target', settings: view({ translationTarget: local }), want: [{ engine: 'model', ...local }] },
    // The core answers no target for a translation preset without an endpoint or a model: the web service translates.
    { name: 'the model engine without a target', settings: view({ translationPreset: 'lmstudio', translationTarget: null }), want: [{ engine: 'web' }] },
    { name: 'the web engine alone', settings: view({ translationProvider: 'google' }), want: [{ engine: 'web' }] },
    {
      name: 'the web engine with a model to fall back to',
      settings: view({ translationProvider: 'google', translationTarget: remote }),
      want: [{ engine: 'web' }, { engine: 'model', ...remote }],
    },
  ])('$name', ({ settings, want }) => {
    expect(translationDestinations(settings)).toEqual(want);
  });

  it('names every destination and remembers each one on its own', () => {
    const model = translationDestinations(view({ translationTarget: local }));
    const fallback = translationDestinations(view({ translationProvider: 'google', translationTarget: remote }));
    expect(noticeText([{ engine: 'web' }])).toBe(webNotice);
    expect(noticeText(model)).toBe('The selected text will be sent to the model endpoint at 127.0.0.1:8080 for translation.');
    expect(noticeText(fallback)).toBe(`${webNotice} When Google refuses, it goes to the model endpoint at models.example.com instead.`);
    expect(noticeKey({ engine: 'web' })).toBe('kestrovan.translationNoticeSeen');
    const keys = new Set([{ engine: 'web' } as const, ...model, ...fallback].map(noticeKey));
    expect(keys.size).toBe(3);
  });
});
