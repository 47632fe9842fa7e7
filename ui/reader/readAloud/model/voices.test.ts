import { describe, expect, it } from 'vitest';
import type { VoiceOption } from './types';
import { automaticVoiceId, groupVoices, speakingVoice, voiceLabel } from './voices';

const voice = (id: string, lang: string, extra: Partial<VoiceOption> = {}): VoiceOption => ({ id, name: id, lang, local: true, ...extra });

describe('groupVoices', () => {
  it('sorts device voices by quality then name, online voices by name', () => {
    const groups = groupVoices([
      voice('Zed', 'en-US'),
      voice('Google German', 'de', { local: false }),
      voice('Bea', 'en-US', { quality: 'enhanced' }),
      voice('Amy', 'en-US'),
      voice('Cara (Premium)', 'en-GB', { quality: 'premium' }),
      voice('Google English', 'en', { local: false }),
    ]);
    expect(groups.device.map((v) => v.id)).toEqual(['Cara (Premium)', 'Bea', 'Amy', 'Zed']);
    expect(groups.online.map((v) => v.id)).toEqual(['Google English', 'Google German']);
  });

  it.each([
    [{ name: 'Zoe (Premium)', quality: 'premium' as const }, 'Zoe'],
    [{ name: 'Ava  (Enhanced)', quality: 'enhanced' as const }, 'Ava'],
    [{ name: 'Max (Premium)', quality: 'default' as const }, 'Max (Premium)'],
  ])('labels %o as %s', (extra, want) => {
    expect(voiceLabel(voice('x', 'en', extra))).toBe(want);
  });
});

describe('automaticVoiceId', () => {
  const voices = [
    voice('google:de', 'de', { local: false }),
    voice('system:English (America)', 'en-US'),
    voice('system:German', 'de'),
    voice('system:French (Belgium)', 'fr-BE'),
    voice('system:French (France)', 'fr-FR'),
  ];
  it.each([
    ['de-DE', 'system:German'],
    ['fr-FR', 'system:French (France)'],
    ['fr', 'system:French (Belgium)'],
    ['EN', 'system:English (America)'],
    [undefined, 'system:English (America)'],
    ['ja', 'system:English (America)'],
  ])('picks a device voice for %s', (locale, want) => {
    expect(automaticVoiceId(voices, locale)).toBe(want);
  });

  it('never picks an online voice', () => {
    expect(automaticVoiceId([voice('google:de', 'de', { local: false })], 'de')).toBeUndefined();
  });

  it.each([
    ['the book\'s language', 'de', 'en-GB', 'system:German'],
    ['the application\'s language when the book\'s has no voice', 'ja', 'de-AT', 'system:German'],
    ['the first device voice when neither has one', 'ja', 'ko', 'system:Afrikaans'],
  ])('takes %s', (_, book, app, want) => {
    const listed = [voice('google:de', 'de', { local: false }), voice('system:Afrikaans', 'af'), voice('system:German', 'de-DE')];
    expect(automaticVoiceId(listed, book, app)).toBe(want);
  });
});

describe('speakingVoice', () => {
  const listed = [voice('system:Afrikaans', 'af'), voice('system:English', 'en-US')];
  it.each([
    ['a listed stored voice', 'system:Afrikaans', listed, { voiceId: 'system:Afrikaans', storedGone: false }],
    ['automatic', '', listed, { voiceId: 'system:English', storedGone: false }],
    ['a stored voice no longer listed', 'system:Gone', listed, { voiceId: 'system:English', storedGone: true }],
    ['a stored voice before any voice is listed', 'system:Gone', [], { voiceId: 'system:Gone', storedGone: false }],
  ])('reads %s', (_, stored, voices, want) => {
    expect(speakingVoice(stored, voices, 'en', 'de')).toEqual(want);
  });
});
