import { useState } from 'react';
import { Button } from '../../kit/components/Button';
import { Command, CommandEmpty, CommandInput, CommandList } from '../../kit/components/Command';
import { ChevronDownIcon } from '../../kit/components/icons';
import { toast } from '../../kit/components/Notices';
import { Popover, PopoverContent, PopoverTrigger } from '../../kit/components/Popover';
import { Spinner } from '../../kit/components/Spinner';
import { errorText } from '../../kit/model/errorText';
import { llmModels, useSaveLlmSettings } from '../../shell/bridge/assistant';
import type { LlmSettingsView, ModelInfo } from '../../shell/bridge/types';
import { ModelOption } from '../../settings/components/ModelField';
import { modelsOfKind } from '../../settings/model/modelLabels';
import { settingsPatch } from '../../settings/model/presets';

/** The chat model in use; the list is asked of the endpoint once, on first opening. */
export function ChatModelPicker({ settings }: { settings: LlmSettingsView }) {
  const [open, setOpen] = useState(false);
  const [models, setModels] = useState<ModelInfo[] | null>(null);
  const [loading, setLoading] = useState(false);
  const save = useSaveLlmSettings({ onError: (e) => toast.error(errorText(e)) });

  const onOpenChange = (next: boolean) => {
    setOpen(next);
    if (!next || models !== null || loading) return;
    setLoading(true);
    llmModels(settings.preset)
      .then(setModels)
      .catch((e: unknown) => toast.error(errorText(e)))
      .finally(() => setLoading(false));
  };
  const chat = models ? modelsOfKind(models, 'chat') : [];

  return (
    <Popover open={open} onOpenChange={onOpenChange}>
      <PopoverTrigger asChild>
        <Button variant="ghost" size="sm" className="assistant-model-button" title="Chat model">
          {loading && <Spinner />}
          <span className="assistant-ellipsis">{settings.chatModel || 'No model'}</span>
          <ChevronDownIcon aria-hidden="true" />
        </Button>
      </PopoverTrigger>
      <PopoverContent align="end" className="assistant-model-list">
        <Command filter={(value, search) => (value.toLowerCase().includes(search.toLowerCase()) ? 1 : 0)}>
          <CommandInput placeholder={models ? `Search ${chat.length} models…` : 'Loading models…'} />
          <CommandList>
            <CommandEmpty>{models ? 'No models match.' : loading ? 'Asking the endpoint…' : ''}</CommandEmpty>
            {chat.map((model) => (
              <ModelOption
                key={model.id}
                model={model}
                kind="chat"
                selected={model.id === settings.chatModel}
                onChoose={() => {
                  save.mutate(settingsPatch(settings, { chatModel: model.id }));
                  setOpen(false);
                }}
              />
            ))}
          </CommandList>
        </Command>
      </PopoverContent>
    </Popover>
  );
}
