import { Button } from '../../kit/components/Button';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuRadioGroup,
  DropdownMenuRadioItem,
  DropdownMenuTrigger,
} from '../../kit/components/DropdownMenu';
import { ChevronDownIcon } from '../../kit/components/icons';
import { answerLanguages, sameAsPassageLabel } from '../model/presets';

interface Props {
  value: string;
  onChoose: (language: string) => void;
}

/** The language explanations and summaries come back in; empty follows the passage. */
export function AnswerLanguageField({ value, onChoose }: Props) {
  return (
    <div className="settings-field">
      <span className="settings-label" id="settings-answer-language">
        Answer language
      </span>
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <Button variant="outline" size="sm" className="settings-menu-button" aria-labelledby="settings-answer-language settings-answer-language-value">
            <span id="settings-answer-language-value">{value || sameAsPassageLabel}</span>
            <ChevronDownIcon />
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent>
          <DropdownMenuRadioGroup value={value} onValueChange={onChoose}>
            <DropdownMenuRadioItem value="">{sameAsPassageLabel}</DropdownMenuRadioItem>
            {answerLanguages.map((language) => (
              <DropdownMenuRadioItem key={language} value={language}>
                {language}
              </DropdownMenuRadioItem>
            ))}
          </DropdownMenuRadioGroup>
        </DropdownMenuContent>
      </DropdownMenu>
      <p className="settings-note">
        What Explain, Simplify and chapter summaries come back in, whatever language the book is. Ask always answers in the
        language you typed the question in.
      </p>
    </div>
  );
}
