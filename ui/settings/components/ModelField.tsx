import { useEffect, useId, useState } from 'react';
import { Button } from '../../kit/components/Button';
import { Command, CommandEmpty, CommandInput, CommandItem, CommandList } from '../../kit/components/Command';
import { ChevronDownIcon } from '../../kit/components/icons';
import { Input } from '../../kit/components/Input';
import { Popover, PopoverContent, PopoverTrigger } from '../../kit/components/Popover';
import type { ModelInfo } from '../../shell/bridge/types';
import { type ModelKind, modelDetail, modelSearchText, modelsOfKind, suggestedModel } from '../model/modelLabels';

interface Props {
  label: string;
  kind: ModelKind;
  value: string;
  suggested: string;
  /** None until a list was fetched. */
  models: readonly ModelInfo[] | null;
  onChange: (id: string) => void;
}

/** A model id: picked from the listed models, or typed while none are listed. */
export function ModelField({ label, kind, value, suggested, models, onChange }: Props) {
  const [open, setOpen] = useState(false);
  const [typed, setTyped] = useState(value);
  useEffect(() => setTyped(value), [value]);
  const id = useId();
  const offered = models ? modelsOfKind(models, kind) : [];
  const suggestion = suggestedModel(suggested, kind, models, typed);
  const chosen = offered.find((model) => model.id === value);

  return (
    <div className="settings-field">
      <label className="settings-label" htmlFor={id}>
        {label}
      </label>
      {offered.length === 0 ? (
        <Input
          id={id}
          value={typed}
          spellCheck={false}
          placeholder={models ? 'The endpoint serves none of these' : 'Test the connection to list models'}
          onChange={(event) => setTyped(event.target.value)}
          onBlur={() => {
            if (typed !== value) onChange(typed);
          }}
        />
      ) : (
        <Popover open={open} onOpenChange={setOpen}>
          <PopoverTrigger asChild>
            <Button id={id} variant="outline" className="settings-model-button" aria-expanded={open}>
              <span className={value ? 'settings-mono' : 'settings-muted'}>{value || 'Not selected'}</span>
              <ChevronDownIcon />
            </Button>
          </PopoverTrigger>
          <PopoverContent className="settings-model-list" align="start">
            <Command filter={(itemValue, search) => (itemValue.toLowerCase().includes(search.toLowerCase()) ? 1 : 0)}>
              <CommandInput placeholder={`Search ${offered.length} models…`} />
              <CommandList>
                <CommandEmpty>No models match.</CommandEmpty>
                {offered.map((model) => (
                  <ModelOption
                    key={model.id}
                    model={model}
                    kind={kind}
                    selected={model.id === value}
                    onChoose={() => {
                      onChange(model.id);
                      setOpen(false);
                    }}
                  />
                ))}
              </CommandList>
            </Command>
          </PopoverContent>
        </Popover>
      )}
      {suggestion && <SuggestedModelLink id={suggestion} onUse={() => onChange(suggestion)} />}
      {kind === 'chat' && chosen?.reasonsByDefault && (
        <p className="settings-note">Thinks before answering — see the note below if it returns nothing.</p>
      )}
    </div>
  );
}

export function SuggestedModelLink({ id, onUse }: { id: string; onUse: () => void }) {
  return (
    <p className="settings-note">
      Suggested:{' '}
      <button type="button" className="settings-suggestion" onClick={onUse}>
        {id}
      </button>
    </p>
  );
}

interface OptionProps {
  model: ModelInfo;
  kind: ModelKind;
  selected: boolean;
  onChoose: () => void;
}

export function ModelOption({ model, kind, selected, onChoose }: OptionProps) {
  const detail = modelDetail(model);
  return (
    <CommandItem value={modelSearchText(model)} checked={selected} onSelect={onChoose}>
      <span className="settings-model-option">
        <span className="settings-mono">
          {model.id}
          {kind === 'chat' && model.reasonsByDefault && <span className="settings-badge">thinks</span>}
        </span>
        {detail && <span className="settings-muted">{detail}</span>}
      </span>
    </CommandItem>
  );
}
