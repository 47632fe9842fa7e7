import { useState } from 'react';
import { Button } from '../../../kit/components/Button';
import { Command, CommandEmpty, CommandGroup, CommandInput, CommandItem, CommandList } from '../../../kit/components/Command';
import { ChevronDownIcon } from '../../../kit/components/icons';
import { Popover, PopoverContent, PopoverTrigger } from '../../../kit/components/Popover';
import type { VoiceOption } from '../model/types';
import { acceptOnlineNotice, groupVoices, onlineNoticeAccepted, voiceLabel } from '../model/voices';

interface Props {
  voices: readonly VoiceOption[];
  /** The stored voice id; "" = automatic. */
  selectedId: string;
  onSelect: (id: string) => void;
  className?: string;
  /** Where the list opens; the reader bar sits at the bottom, so above it by default. */
  side?: 'top' | 'bottom';
}

/** Matches the voice name followed by its language. */
const matchVoice = (value: string, search: string, keywords?: string[]) =>
  (keywords ?? [value]).join(' ').toLocaleLowerCase().includes(search.trim().toLocaleLowerCase()) ? 1 : 0;

export const ONLINE_NOTICE = 'Online voices send the text being read to Google through an unofficial service.';

function VoiceRow({ voice, selected, onChoose }: { voice: VoiceOption; selected: boolean; onChoose: () => void }) {
  const badge = voice.quality === 'premium' || voice.quality === 'enhanced' ? voice.quality : null;
  return (
    <CommandItem value={voice.id} keywords={[`${voice.name} ${voice.lang}`]} checked={selected} onSelect={onChoose}>
      <span className="voice-row-name">{voiceLabel(voice)}</span>
      {badge && <span className="voice-row-badge">{badge}</span>}
      <span className="voice-row-lang">{voice.lang}</span>
    </CommandItem>
  );
}

/** The voice list; choosing an online voice asks first, once, whether the text may leave the machine. */
export function VoicePicker({ voices, selectedId, onSelect, className, side = 'top' }: Props) {
  const [open, setOpen] = useState(false);
  const [pending, setPending] = useState<VoiceOption | null>(null);
  const selected = voices.find((v) => v.id === selectedId);
  const groups = groupVoices(voices);

  const choose = (voice: VoiceOption) => {
    if (!voice.local && !onlineNoticeAccepted()) {
      setPending(voice);
      return;
    }
    onSelect(voice.id);
    setOpen(false);
  };

  const row = (voice: VoiceOption) => <VoiceRow key={voice.id} voice={voice} selected={voice.id === selectedId} onChoose={() => choose(voice)} />;

  return (
    <Popover
      open={open}
      onOpenChange={(next) => {
        setOpen(next);
        if (!next) setPending(null);
      }}
    >
      <PopoverTrigger asChild>
        <Button variant="ghost" size="sm" className={className ?? 'voice-picker-trigger'} aria-label="Voice">
          <span className="voice-picker-name">{selected ? voiceLabel(selected) : 'Automatic'}</span>
          <ChevronDownIcon />
        </Button>
      </PopoverTrigger>
      <PopoverContent className="voice-picker" style={{ width: 256 }} side={side} align={side === 'top' ? 'end' : 'start'}>
        {pending ? (
          <div className="voice-notice" role="alertdialog" aria-label="Online voices">
            <p>{ONLINE_NOTICE}</p>
            <div className="voice-notice-actions">
              <Button size="sm" variant="outline" onClick={() => setPending(null)}>
                Cancel
              </Button>
              <Button
                size="sm"
                onClick={() => {
                  acceptOnlineNotice();
                  onSelect(pending.id);
                  setPending(null);
                }}
              >
                Use online voices
              </Button>
            </div>
          </div>
        ) : (
          <Command filter={matchVoice}>
            <CommandInput placeholder="Search voices…" aria-label="Search voices…" />
            <CommandList>
              <CommandEmpty>No voices found.</CommandEmpty>
              <CommandItem
                value="Automatic"
                keywords={['Automatic']}
                checked={selectedId === ''}
                onSelect={() => {
                  onSelect('');
                  setOpen(false);
                }}
              >
                Automatic
              </CommandItem>
              {groups.online.length > 0 && <CommandGroup heading="Online">{groups.online.map(row)}</CommandGroup>}
              {groups.device.length > 0 && <CommandGroup heading="On this device">{groups.device.map(row)}</CommandGroup>}
            </CommandList>
          </Command>
        )}
      </PopoverContent>
    </Popover>
  );
}
