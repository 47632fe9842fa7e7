import { useEffect, useState } from 'react';
import { Textarea } from '../../kit/components/Input';
import { useLlmModels, useLlmSettings } from '../../shell/bridge/assistant';
import type { LlmSettingsView } from '../../shell/bridge/types';
import {
  presetOf,
  providerPresets,
  textPlaceholder,
  translationEngines,
  translationModelNotes,
  translationRequestModes,
} from '../model/presets';
import { useSettingsSave } from '../useSettingsSave';
import { ChoiceButtons } from './ChoiceButtons';
import { ModelField } from './ModelField';

const sameAsAssistant = { value: '', label: 'Same as Assistant' };

/** Which engine translates a selection, and how a model is asked. */
export function TranslationSection() {
  const { data: view } = useLlmSettings();
  if (!view) return null;
  return <TranslationForm view={view} />;
}

function TranslationForm({ view }: { view: LlmSettingsView }) {
  const { save } = useSettingsSave();
  const byModel = view.translationProvider === 'model';
  return (
    <div className="settings-stack">
      <ChoiceButtons
        label="Translation engine"
        choices={translationEngines}
        value={view.translationProvider}
        onChoose={(translationProvider) => void save({ translationProvider })}
      />
      {!byModel && (
        <p className="settings-note">
          An unofficial Google endpoint: nothing to set up, and it rate-limits a machine that uses it steadily. When it
          refuses, a translation model configured here answers instead, and the panel says which one did.
        </p>
      )}
      {byModel && !view.enabled && (
        <p className="settings-note settings-destructive">
          The model provider is off. Turn it on under Assistant — no request is made to it, not even on this machine, until
          you do.
        </p>
      )}
      {byModel && view.enabled && <ModelTranslation view={view} save={save} />}
    </div>
  );
}

interface Props {
  view: LlmSettingsView;
  save: ReturnType<typeof useSettingsSave>['save'];
}

function ModelTranslation({ view, save }: Props) {
  const models = useLlmModels(view.translationPreset);
  const [template, setTemplate] = useState(view.translationPrompt);
  useEffect(() => setTemplate(view.translationPrompt), [view]);
  const row = presetOf(view.translationPreset || view.preset);
  const mode = translationRequestModes.find((m) => m.value === view.translationRequest);

  return (
    <>
      <div className="settings-field">
        <span className="settings-label">Provider</span>
        <ChoiceButtons
          label="Translation provider"
          choices={[sameAsAssistant, ...providerPresets]}
          value={view.translationPreset}
          onChoose={(translationPreset) => void save({ translationPreset })}
        />
        <p className="settings-note">
          {view.translationPreset === ''
            ? 'Follows whichever provider the Assistant is on.'
            : 'Its endpoint and key come from what you set up under Assistant; only the model is chosen here.'}
        </p>
      </div>
      <ModelField
        label="Translation model"
        kind="chat"
        value={view.translationModel}
        suggested={row.translation}
        models={models.isSuccess ? models.data : null}
        onChange={(translationModel) => void save({ translationModel })}
      />
      <p className="settings-note">
        Left empty, translations go to the chat model of that provider. A model built for translation is the better
        answer —{' '}
        {translationModelNotes.map((entry, i) => (
          <span key={entry.id}>
            {i > 0 && ', '}
            <code className="settings-mono">{entry.id}</code> ({entry.note})
          </span>
        ))}
        . Load one first; it is offered here once the endpoint lists it.
      </p>
      <div className="settings-field">
        <span className="settings-label">Request</span>
        <ChoiceButtons
          label="Request"
          choices={translationRequestModes}
          value={view.translationRequest}
          onChoose={(translationRequest) => void save({ translationRequest })}
        />
        {mode && <p className="settings-note">{mode.hint}</p>}
      </div>
      <div className="settings-field">
        <label className="settings-label" htmlFor="settings-translation-prompt">
          Prompt template
        </label>
        <Textarea
          id="settings-translation-prompt"
          className="settings-mono settings-template"
          rows={4}
          spellCheck={false}
          placeholder="Empty uses the built-in prompt"
          value={template}
          onChange={(event) => setTemplate(event.target.value)}
          onBlur={() => {
            if (template !== view.translationPrompt) void save({ translationPrompt: template });
          }}
        />
        <p className="settings-note">
          <code className="settings-mono">{textPlaceholder}</code> is the selection and{' '}
          <code className="settings-mono">{'{language}'}</code> the target language, spelled out. A template without{' '}
          <code className="settings-mono">{textPlaceholder}</code> is refused — it would translate its own instructions.
          {view.translationRequest === 'prompt' && ' On Raw prompt this is sent verbatim, turn markers and all.'}
        </p>
      </div>
    </>
  );
}
