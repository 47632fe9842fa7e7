import type { ReactNode } from 'react';
import { Button } from '../../../kit/components/Button';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuRadioGroup,
  DropdownMenuRadioItem,
  DropdownMenuTrigger,
} from '../../../kit/components/DropdownMenu';
import { Tooltip, TooltipContent, TooltipProvider, TooltipTrigger } from '../../../kit/components/Tooltip';
import { useReadingPreferences } from '../../components/useReadingPreferences';
import { ttsRateChoices } from '../../model/preferences';
import type { ReadAloud } from '../useReadAloud';
import { NextIcon, PauseIcon, PlayIcon, PreviousIcon, StopIcon } from './icons';
import { VoicePicker } from './VoicePicker';
import './readAloud.css';

interface BarButtonProps {
  label: string;
  tooltip: string;
  shortcut: string;
  onClick: () => void;
  children: ReactNode;
}

function BarButton({ label, tooltip, shortcut, onClick, children }: BarButtonProps) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <Button variant="ghost" size="icon-sm" aria-label={label} aria-keyshortcuts={shortcut} onClick={onClick}>
          {children}
        </Button>
      </TooltipTrigger>
      <TooltipContent side="top">{tooltip}</TooltipContent>
    </Tooltip>
  );
}

export const formatRate = (rate: number) => `${rate}×`;

/** The transport under a reader's body while read aloud runs. */
export function ReadAloudBar({ readAloud }: { readAloud: ReadAloud }) {
  const [prefs, update] = useReadingPreferences();
  if (!readAloud.supported || readAloud.status === 'idle') return null;
  const paused = readAloud.status === 'paused';
  const playLabel = paused ? 'Resume' : 'Pause';
  const line = readAloud.status === 'loading' ? 'Loading…' : (readAloud.active?.text ?? '');
  return (
    <TooltipProvider delayDuration={300}>
      <div className="read-aloud-bar" role="toolbar" aria-label="Read aloud">
        <BarButton label="Previous sentence" tooltip="Previous sentence" shortcut="Alt+Comma" onClick={readAloud.prev}>
          <PreviousIcon />
        </BarButton>
        <BarButton label={playLabel} tooltip={`${playLabel} (Space / Alt+P)`} shortcut="Space Alt+P" onClick={readAloud.toggle}>
          {paused ? <PlayIcon /> : <PauseIcon />}
        </BarButton>
        <BarButton label="Next sentence" tooltip="Next sentence" shortcut="Alt+Period" onClick={readAloud.next}>
          <NextIcon />
        </BarButton>
        <p className="read-aloud-line" aria-live="polite">
          {line}
        </p>
        <VoicePicker voices={readAloud.voices} selectedId={prefs.ttsVoiceUri} onSelect={(id) => update({ ttsVoiceUri: id })} />
        <DropdownMenu>
          <DropdownMenuTrigger asChild>
            <Button variant="ghost" size="sm" className="read-aloud-rate" aria-label="Speaking speed">
              {formatRate(prefs.ttsRate)}
            </Button>
          </DropdownMenuTrigger>
          <DropdownMenuContent side="top" align="end">
            <DropdownMenuRadioGroup value={String(prefs.ttsRate)} onValueChange={(value) => update({ ttsRate: Number(value) })}>
              {ttsRateChoices.map((rate) => (
                <DropdownMenuRadioItem key={rate} value={String(rate)}>
                  {formatRate(rate)}
                </DropdownMenuRadioItem>
              ))}
            </DropdownMenuRadioGroup>
          </DropdownMenuContent>
        </DropdownMenu>
        <BarButton label="Stop reading" tooltip="Stop reading" shortcut="Escape" onClick={readAloud.stop}>
          <StopIcon />
        </BarButton>
      </div>
    </TooltipProvider>
  );
}
