import type { Chapter, ChatThread, LlmSettingsView } from '../../shell/bridge/types';
import { answerLanguages, sameAsPassageLabel } from '../../settings/model/presets';
import { scopeLabel } from '../model/conversation';
import { ChoiceMenu } from './ChoiceMenu';

const WHOLE_BOOK = '';

interface ChapterMenuProps {
  chapters: readonly Chapter[];
  active: ChatThread | null;
  chosen: Chapter | null;
  onChoose: (chapter: Chapter | null) => void;
}

/** The scope of the next new conversation; fixed while a conversation is active. */
export function ChapterMenu({ chapters, active, chosen, onChoose }: ChapterMenuProps) {
  const locked = active !== null;
  return (
    <ChoiceMenu
      className="assistant-menu-button"
      aria-label="What the next question is about"
      title={locked ? 'This conversation was started about this scope and keeps it' : 'Narrow the next conversation to one chapter'}
      disabled={locked}
      shown={scopeLabel(active, chosen) ?? 'Whole book'}
      value={chosen ? String(chosen.ord) : WHOLE_BOOK}
      choices={[{ value: WHOLE_BOOK, label: 'Whole book' }, ...chapters.map((c) => ({ value: String(c.ord), label: c.heading }))]}
      onChoose={(value) => onChoose(chapters.find((c) => String(c.ord) === value) ?? null)}
    />
  );
}

const languageChoices = [{ value: '', label: sameAsPassageLabel }, ...answerLanguages.map((l) => ({ value: l, label: l }))];

interface LanguageMenuProps {
  /** The language of this summary only; null when none was chosen, "" for the passage's own. */
  override: string | null;
  settings: LlmSettingsView;
  onChoose: (language: string) => void;
}

export function SummaryLanguageMenu({ override, settings, onChoose }: LanguageMenuProps) {
  const shown = override ?? settings.answerLanguage;
  return (
    <ChoiceMenu
      className="assistant-menu-button"
      aria-label="Language of the summary"
      title="This summary only — your Answer language setting is left alone"
      shown={shown || sameAsPassageLabel}
      value={shown}
      choices={languageChoices}
      onChoose={onChoose}
    />
  );
}
