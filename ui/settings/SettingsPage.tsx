import { useState, useSyncExternalStore } from 'react';
import { Button } from '../kit/components/Button';
import { sessionLimitOptions } from '../review/model/preferences';
import { useReviewPreferences } from '../review/useReviewPreferences';
import { TextLayoutPanel } from '../reader/components/TextLayoutPanel';
import { BackupActions } from '../shell/components/DataActions';
import { ShortcutReferenceDialog } from '../shell/components/ShortcutReferenceDialog';
import { readTheme, setTheme, subscribeTheme, type Theme } from '../shell/model/theme';
import { AssistantSection } from './components/AssistantSection';
import { type Choice, ChoiceButtons } from './components/ChoiceButtons';
import { KeyboardIcon, MoonIcon, SunIcon, SunMoonIcon } from './components/icons';
import { ReadAloudSettings, ReadingGoalChoices } from './components/ReadAloudSettings';
import { SettingsSection } from './components/SettingsSection';
import { TranslationSection } from './components/TranslationSection';
import './settings.css';

export function SettingsPage() {
  return (
    <section className="settings" aria-labelledby="screen-title">
      <header className="settings-header">
        <h1 id="screen-title" className="screen-title">
          Settings
        </h1>
        <p className="screen-muted">Everything here applies immediately; nothing needs saving.</p>
      </header>
      <div className="settings-column">
        <SettingsSection title="Appearance" description="Applies to the app chrome, not the page tone.">
          <ThemeChoices />
        </SettingsSection>
        <SettingsSection
          title="Reading"
          description="Text size, typeface and layout apply to EPUBs, which reflow — the same panel sits behind Aa in that reader. Page tone applies to both; a PDF keeps it beside fit and rotation."
        >
          <TextLayoutPanel />
        </SettingsSection>
        <ReadAloudSettings />
        <SettingsSection
          title="Assistant"
          description="Answers questions from your own books. Runs on your machine or through a hosted provider — off until you set it up, and no request is made before you test the connection."
        >
          <AssistantSection />
        </SettingsSection>
        <SettingsSection
          title="Translation"
          description="Who translates a selection in the reader. Google needs nothing set up and limits how much one machine may translate; a model has no such limit and runs wherever the Assistant above points."
        >
          <TranslationSection />
        </SettingsSection>
        <SettingsSection title="Review" description="FSRS decides what is due; this decides how much of it one sitting takes on.">
          <SessionLimitChoices />
        </SettingsSection>
        <SettingsSection
          title="Daily reading goal"
          description="Minutes of reading that make a day count on the Activity screen. The streak counts days that met it; nothing is recorded differently either way."
        >
          <ReadingGoalChoices />
        </SettingsSection>
        <SettingsSection title="Keyboard" description="Every core action has a shortcut.">
          <ShortcutReferenceButton />
        </SettingsSection>
        <SettingsSection title="Data" description="Everything is stored locally. A backup is one zip: database plus files.">
          <BackupActions />
        </SettingsSection>
      </div>
    </section>
  );
}

const themeChoices: readonly Choice<Theme>[] = [
  { value: 'light', label: 'Light', icon: <SunIcon /> },
  { value: 'dark', label: 'Dark', icon: <MoonIcon /> },
  { value: 'system', label: 'System', icon: <SunMoonIcon /> },
];

function ThemeChoices() {
  const theme = useSyncExternalStore(subscribeTheme, readTheme);
  return <ChoiceButtons label="Theme" choices={themeChoices} value={theme} onChoose={setTheme} />;
}

function SessionLimitChoices() {
  const [{ sessionLimit }, update] = useReviewPreferences();
  return (
    <ChoiceButtons
      label="Cards per sitting"
      choices={sessionLimitOptions.map((limit) => ({ value: String(limit), label: limit === 0 ? 'All due' : `${limit} cards` }))}
      value={String(sessionLimit)}
      onChoose={(limit) => update({ sessionLimit: Number(limit) })}
    />
  );
}

function ShortcutReferenceButton() {
  const [open, setOpen] = useState(false);
  return (
    <>
      <Button size="sm" variant="outline" onClick={() => setOpen(true)}>
        <KeyboardIcon />
        Shortcut reference
      </Button>
      <ShortcutReferenceDialog open={open} onOpenChange={setOpen} />
    </>
  );
}
