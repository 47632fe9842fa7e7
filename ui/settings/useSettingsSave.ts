import { type QueryClient, useQueryClient } from '@tanstack/react-query';
import { useCallback } from 'react';
import { toast } from '../kit/components/Notices';
import { errorText } from '../kit/model/errorText';
import { useSaveLlmSettings } from '../shell/bridge/assistant';
import { llmKeys } from '../shell/bridge/keys';
import type { LlmSettingsPatch, LlmSettingsView } from '../shell/bridge/types';
import { settingsPatch } from './model/presets';

// The saves of one cache run one after the other.
const queues = new WeakMap<QueryClient, Promise<unknown>>();

/**
 * Saves the settings with some fields changed. Saves run one at a time, and each builds its patch
 * from the view the previous one answered, so a change made while another is on its way cannot
 * send the old value of that other field back. A refusal shows the core's text, and the cached
 * view stays as stored, so every control goes on showing what the core holds.
 * `save` resolves whether it succeeded; `settled` once every save asked for so far has ended;
 * `latest` gives the view as the last save (or load) left it.
 */
export function useSettingsSave() {
  const qc = useQueryClient();
  const { mutateAsync } = useSaveLlmSettings();
  const save = useCallback(
    (changes: Partial<LlmSettingsPatch>): Promise<boolean> => {
      const run = async () => {
        const view = qc.getQueryData<LlmSettingsView>(llmKeys.settings);
        if (!view) return false;
        try {
          await mutateAsync(settingsPatch(view, changes));
          return true;
        } catch (error) {
          toast.error(errorText(error));
          return false;
        }
      };
      const next = (queues.get(qc) ?? Promise.resolve()).then(run);
      queues.set(qc, next);
      return next;
    },
    [qc, mutateAsync],
  );
  const settled = useCallback(async () => {
    await queues.get(qc);
  }, [qc]);
  const latest = useCallback(() => qc.getQueryData<LlmSettingsView>(llmKeys.settings), [qc]);
  return { save, settled, latest };
}
