import { useState } from 'react';
import { GOAL_CHOICES, useReadingGoal } from '../../activity/model/readingGoal';
import { VoicePicker } from '../../reader/readAloud/components/VoicePicker';
import { createSpeechEngine } from '../../reader/readAloud/engines/createSpeechEngine';
import { SYSTEM_PREFIX } from '../../reader/readAloud/engines/system';
import { useReadingPreferences } from '../../reader/components/useReadingPreferences';
import { ttsRateChoices } from '../../reader/model/preferences';
import { useSpeechVoices } from '../../reader/readAloud/useReadAloud';
import { ChoiceButtons } from './ChoiceButtons';
import { SettingsSection } from './SettingsSection';

const rateChoices = ttsRateChoices.map((rate) => ({ value: String(rate), label: `${rate}×` }));
const goalChoices = GOAL_CHOICES.map((minutes) => ({ value: String(minutes), label: minutes === 0 ? 'No goal' : `${minutes} min` }));

/** The voice and speed a book starts reading at, through the readers' own picker and notice. */
export function ReadAloudSettings() {
  const [engine] = useState(createSpeechEngine);
  const voices = useSpeechVoices(engine);
  const [prefs, update] = useReadingPreferences();
  // Supported engines that list no voice at all cannot speak either.
  if (!engine.isSupported || voices.length === 0) {
    return (
      <SettingsSection title="Read aloud" description="This machine has no speech engine available.">
        <p className="settings-note">
          Kestrovan speaks through the system voices of espeak-ng. Install the espeak-ng package to read a book aloud.
        </p>
      </SettingsSection>
    );
  }
  return (
    <SettingsSection
      title="Read aloud"
      description="The voice and speed a book starts reading at. The transport in the reader changes them for the session."
    >
      <div className="settings-read-aloud">
        <VoicePicker voices={voices} selectedId={prefs.ttsVoiceUri} onSelect={(id) => update({ ttsVoiceUri: id })} className="settings-voice" side="bottom" />
        <ChoiceButtons label="Speaking speed" className="settings-rates" choices={rateChoices} value={String(prefs.ttsRate)} onChoose={(v) => update({ ttsRate: Number(v) })} />
      </div>
      {voices.some((v) => v.id.startsWith(SYSTEM_PREFIX)) && (
        <p className="settings-note">The voices on this device are espeak-ng's; Automatic picks one for the book's language.</p>
      )}
    </SettingsSection>
  );
}

export function ReadingGoalChoices() {
  const [goal, update] = useReadingGoal();
  return (
    <ChoiceButtons
      label="Daily reading goal"
      choices={goalChoices}
      value={String(goal.dailyMinutes)}
      onChoose={(v) => update({ dailyMinutes: Number(v) })}
    />
  );
}
