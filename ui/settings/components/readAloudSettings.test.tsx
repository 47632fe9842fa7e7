import { render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { TooltipProvider } from '../../kit/components/Tooltip';
import type { SpeechEngine, VoiceOption } from '../../reader/readAloud/model/types';

const listed = vi.hoisted(() => ({ voices: [] as VoiceOption[] }));
vi.mock('../../reader/readAloud/engines/createSpeechEngine', () => ({
  createSpeechEngine: (): SpeechEngine => ({
    isSupported: true,
    getVoices: () => listed.voices,
    subscribeVoices: () => () => {},
    speak: () => {},
    pause: () => false,
    resume: () => {},
    stop: () => {},
  }),
}));

const { ReadAloudSettings } = await import('./ReadAloudSettings');

const system: VoiceOption = { id: 'system:English', name: 'English', lang: 'en', local: true };
const web: VoiceOption = { id: 'urn:web', name: 'Web English', lang: 'en', local: true };
const NO_ENGINE = 'This machine has no speech engine available.';
const ESPEAK_NOTE = "The voices on this device are espeak-ng's; Automatic picks one for the book's language.";

beforeEach(() => localStorage.clear());

describe('ReadAloudSettings', () => {
  it.each([
    ['no voice at all', [], { noEngine: true, note: false }],
    ['only web-view voices', [web], { noEngine: false, note: false }],
    ['system voices', [system, web], { noEngine: false, note: true }],
  ])('with %s', (_, voices, want) => {
    listed.voices = voices;
    render(
      <TooltipProvider>
        <ReadAloudSettings />
      </TooltipProvider>,
    );
    expect(screen.queryByText(NO_ENGINE) !== null).toBe(want.noEngine);
    expect(screen.queryByText(ESPEAK_NOTE) !== null).toBe(want.note);
    if (!want.noEngine) expect(screen.getByRole('group', { name: 'Speaking speed' }).classList).toContain('settings-rates');
  });
});
