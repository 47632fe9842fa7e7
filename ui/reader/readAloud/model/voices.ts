import type { VoiceOption, VoiceQuality } from './types';

export const ONLINE_NOTICE_KEY = 'kestrovan.googleTtsNotice';

const QUALITY_RANK: Record<VoiceQuality, number> = { premium: 0, enhanced: 1, default: 2 };
const rank = (v: VoiceOption) => QUALITY_RANK[v.quality ?? 'default'];
const byName = (a: VoiceOption, b: VoiceOption) => a.name.localeCompare(b.name);

/** The name without a trailing quality mark that the badge shows instead. */
export function voiceLabel(voice: VoiceOption): string {
  if (voice.quality === 'premium') return voice.name.replace(/\s*\(Premium\)$/, '');
  if (voice.quality === 'enhanced') return voice.name.replace(/\s*\(Enhanced\)$/, '');
  return voice.name;
}

export interface VoiceGroups {
  online: VoiceOption[];
  device: VoiceOption[];
}

export function groupVoices(voices: readonly VoiceOption[]): VoiceGroups {
  return {
    online: voices.filter((v) => !v.local).sort(byName),
    device: voices.filter((v) => v.local).sort((a, b) => rank(a) - rank(b) || byName(a, b)),
  };
}

const primary = (tag: string) => tag.toLowerCase().split(/[-_]/)[0] ?? '';

/**
 * The voice "Automatic" reads with: a voice on this device for the book's language (the
 * application's language when the book names none), else the first voice on this device.
 * Online voices are never chosen for the user.
 */
export function automaticVoiceId(voices: readonly VoiceOption[], locale: string | undefined, fallbackLocale = 'en'): string | undefined {
  const local = voices.filter((v) => v.local);
  const wanted = (locale ?? fallbackLocale).toLowerCase().replace('_', '-');
  const exact = local.find((v) => v.lang.toLowerCase().replace('_', '-') === wanted);
  const sameLanguage = local.find((v) => primary(v.lang) === primary(wanted));
  return (exact ?? sameLanguage ?? local[0])?.id;
}

export function onlineNoticeAccepted(): boolean {
  try {
    return localStorage.getItem(ONLINE_NOTICE_KEY) === '1';
  } catch {
    return false;
  }
}

export function acceptOnlineNotice(): void {
  try {
    localStorage.setItem(ONLINE_NOTICE_KEY, '1');
  } catch {
    // not stored: the notice shows again next time
  }
}
