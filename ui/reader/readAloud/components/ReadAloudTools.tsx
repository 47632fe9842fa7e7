import { cn } from '../../../kit/model/cn';
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from '../../../kit/components/DropdownMenu';
import { ChevronDownIcon } from '../../../kit/components/icons';
import type { ReadAloud } from '../useReadAloud';
import { SpeakerIcon } from './icons';

interface Props {
  readAloud: ReadAloud;
  /** Starts reading at the reader's current place. */
  onReadOn: () => void;
  /** "Read on from this page" or "Read on from here". */
  readOnLabel: string;
  /** The chapter around the current place, if any: the options menu exists only then. */
  chapter: { heading: string; onRead: () => void } | null;
}

/** The toolbar's read-aloud button and options; nothing while read aloud is unsupported. */
export function ReadAloudTools({ readAloud, onReadOn, readOnLabel, chapter }: Props) {
  if (!readAloud.supported) return null;
  const reading = readAloud.status !== 'idle';
  return (
    <>
      <button
        type="button"
        className={cn('reader-tool', reading && 'is-pressed')}
        aria-label="Read aloud"
        aria-keyshortcuts="Alt+P"
        aria-pressed={reading}
        title="Read aloud (Alt+P)"
        onClick={reading ? readAloud.toggle : onReadOn}
      >
        <SpeakerIcon />
      </button>
      {chapter && (
        <DropdownMenu>
          <DropdownMenuTrigger asChild>
            <button type="button" className="reader-tool read-aloud-options" aria-label="Read aloud options" title="Read aloud options">
              <ChevronDownIcon />
            </button>
          </DropdownMenuTrigger>
          <DropdownMenuContent align="start">
            <DropdownMenuItem onSelect={onReadOn}>{readOnLabel}</DropdownMenuItem>
            <DropdownMenuItem onSelect={chapter.onRead}>Read “{chapter.heading}”</DropdownMenuItem>
          </DropdownMenuContent>
        </DropdownMenu>
      )}
    </>
  );
}
