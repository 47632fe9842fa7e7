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
const normalTag = (tag: string) => tag.toLowerCase().replace(/_/g, '-');

/** A device voice for the language tag: the exact locale first, else the same language. */
function deviceVoiceFor(local: readonly VoiceOption[], tag: string | undefined): VoiceOption | undefined {
  if (!tag) return undefined;
  const wanted = normalTag(tag);
  return local.find((v) => normalTag(v.lang) === wanted) ?? local.find((v) => primary(v.lang) === primary(wanted));
}

/**
 * The voice "Automatic" reads with: a voice on this device for the book's language, else one for
 * the application's language, else the first voice on this device.
 * Online voices are never chosen for the user.
 */
export function automaticVoiceId(voices: readonly VoiceOption[], locale: string | undefined, appLocale = 'en'): string | undefined {
  const local = voices.filter((v) => v.local);
  return (deviceVoiceFor(local, locale) ?? deviceVoiceFor(local, appLocale) ?? local[0])?.id;
}

export interface SpeakingVoice {
  /** Undefined: the engine's own choice. */
  voiceId: string | undefined;
  /** The stored voice is not among the listed voices, so the automatic one reads instead. */
  storedGone: boolean;
}

/**
 * The voice a sentence is spoken with: the stored one while it is listed, else the automatic
 * choice. An empty list tells nothing yet, so the stored voice is kept then.
 */
export function speakingVoice(stored: string, voices: readonly VoiceOption[], locale: string | undefined, appLocale: string): SpeakingVoice {
  const storedGone = stored !== '' && voices.length > 0 && !voices.some((v) => v.id === stored);
  if (stored !== '' && !storedGone) return { voiceId: stored, storedGone };
  return { voiceId: automaticVoiceId(voices, locale, appLocale), storedGone };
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
