import { Button } from '../../kit/components/Button';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuRadioGroup,
  DropdownMenuRadioItem,
  DropdownMenuTrigger,
} from '../../kit/components/DropdownMenu';
import { ChevronDownIcon } from '../../kit/components/icons';
import type { Chapter, ChatThread, LlmSettingsView } from '../../shell/bridge/types';
import { answerLanguages, sameAsPassageLabel } from '../../settings/model/presets';
import { scopeLabel } from '../model/conversation';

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
    <DropdownMenu>
      <DropdownMenuTrigger asChild disabled={locked}>
        <Button
          variant="ghost"
          size="sm"
          className="assistant-menu-button"
          aria-label="What the next question is about"
          title={locked ? 'This conversation was started about this scope and keeps it' : 'Narrow the next conversation to one chapter'}
        >
          <span className="assistant-ellipsis">{scopeLabel(active, chosen) ?? 'Whole book'}</span>
          <ChevronDownIcon aria-hidden="true" />
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent className="assistant-menu">
        <DropdownMenuRadioGroup
          value={chosen ? String(chosen.ord) : WHOLE_BOOK}
          onValueChange={(value) => onChoose(chapters.find((c) => String(c.ord) === value) ?? null)}
        >
          <DropdownMenuRadioItem value={WHOLE_BOOK}>Whole book</DropdownMenuRadioItem>
          {chapters.map((c) => (
            <DropdownMenuRadioItem key={c.ord} value={String(c.ord)}>
              {c.heading}
            </DropdownMenuRadioItem>
          ))}
        </DropdownMenuRadioGroup>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

interface LanguageMenuProps {
  /** The language of this summary only; null when none was chosen, "" for the passage's own. */
  override: string | null;
  settings: LlmSettingsView;
  onChoose: (language: string) => void;
}

export function SummaryLanguageMenu({ override, settings, onChoose }: LanguageMenuProps) {
  const shown = override ?? settings.answerLanguage;
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button
          variant="ghost"
          size="sm"
          className="assistant-menu-button"
          aria-label="Language of the summary"
          title="This summary only — your Answer language setting is left alone"
        >
          <span className="assistant-ellipsis">{shown || sameAsPassageLabel}</span>
          <ChevronDownIcon aria-hidden="true" />
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent className="assistant-menu">
        <DropdownMenuRadioGroup value={shown} onValueChange={onChoose}>
          <DropdownMenuRadioItem value="">{sameAsPassageLabel}</DropdownMenuRadioItem>
          {answerLanguages.map((l) => (
            <DropdownMenuRadioItem key={l} value={l}>
              {l}
            </DropdownMenuRadioItem>
          ))}
        </DropdownMenuRadioGroup>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
