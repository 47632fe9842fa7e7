import { describe, expect, it } from 'vitest';
import type { VoiceOption } from './types';
import { automaticVoiceId, groupVoices, voiceLabel } from './voices';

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
});
