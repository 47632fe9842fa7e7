import { useCallback } from 'react';
import { toast } from '../kit/components/Notices';
import { errorText } from '../kit/model/errorText';
import { useSaveLlmSettings } from '../shell/bridge/assistant';
import type { LlmSettingsPatch, LlmSettingsView } from '../shell/bridge/types';
import { settingsPatch } from './model/presets';

/**
 * Saves the settings view with some fields changed. A refusal shows the core's text, and the
 * cached view stays as stored, so every control goes on showing what the core holds.
 * Resolves whether the save succeeded.
 */
export function useSettingsSave(view: LlmSettingsView | undefined) {
  const mutation = useSaveLlmSettings();
  const { mutateAsync } = mutation;
  const save = useCallback(
    async (changes: Partial<LlmSettingsPatch>): Promise<boolean> => {
      if (!view) return false;
      try {
        await mutateAsync(settingsPatch(view, changes));
        return true;
      } catch (error) {
        toast.error(errorText(error));
        return false;
      }
    },
    [view, mutateAsync],
  );
  return { save, saving: mutation.isPending };
}
