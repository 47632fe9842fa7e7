import { useEffect, useRef, useState } from 'react';
import { Button } from '../../kit/components/Button';
import { CheckIcon, WarningIcon } from '../../kit/components/icons';
import { Input } from '../../kit/components/Input';
import { toast } from '../../kit/components/Notices';
import { Spinner } from '../../kit/components/Spinner';
import { errorText } from '../../kit/model/errorText';
import { llmModels, useLlmSettings } from '../../shell/bridge/assistant';
import type { LlmSettingsView, ModelInfo } from '../../shell/bridge/types';
import { modelListSummary } from '../model/modelLabels';
import { customEndpointExample, presetOf, providerPresets, routerKeysAddress, switchedBaseUrl } from '../model/presets';
import { useSettingsSave } from '../useSettingsSave';
import { AnswerLanguageField } from './AnswerLanguageField';
import { ChoiceButtons } from './ChoiceButtons';
import { ModelField } from './ModelField';
import { IndexStatusRow } from '../../indexing/components/IndexStatusRow';

/** Provider, endpoint, key, models and answer mode of the assistant. */
export function AssistantSection() {
  const { data: view } = useLlmSettings();
  if (!view) return null;
  return <AssistantForm view={view} />;
}

function AssistantForm({ view }: { view: LlmSettingsView }) {
  const { save, settled, latest } = useSettingsSave();
  const [models, setModels] = useState<ModelInfo[] | null>(null);
  const [testing, setTesting] = useState(false);
  const [endpoint, setEndpoint] = useState(view.baseUrl);
  useEffect(() => setEndpoint(view.baseUrl), [view]);
  // Counts preset switches and tests: only the latest test under the preset in use may report.
  const tests = useRef(0);
  const preset = presetOf(view.preset);

  const choosePreset = (value: string) => {
    const baseUrl = switchedBaseUrl(value, endpoint);
    tests.current++;
    setTesting(false);
    setEndpoint(baseUrl);
    setModels(null);
    void save({ preset: value, baseUrl });
  };

  const test = async () => {
    const run = ++tests.current;
    const current = () => run === tests.current;
    setTesting(true);
    try {
      // What the screen shows is tested: a typed endpoint is stored first.
      await settled();
      if (current() && endpoint.trim() !== latest()?.baseUrl && !(await save({ baseUrl: endpoint }))) return;
      const stored = latest();
      if (!current() || !stored) return;
      const listed = await llmModels(stored.preset);
      if (!current()) return;
      setModels(listed);
      if (listed.length === 0) {
        toast.warning('The endpoint answered but serves no models', {
          description: 'Pull or load a model in your provider, then test again.',
        });
      } else if (presetOf(stored.preset).remote && !stored.hasApiKey) {
        toast.warning(`Reached the endpoint — ${listed.length} models listed`, {
          description: 'Listing models needs no key. Asking one a question does — save one below.',
        });
      } else {
        toast.success(`Connected — ${listed.length} models available`);
      }
    } catch (error) {
      if (!current()) return;
      setModels(null);
      toast.error(errorText(error));
    } finally {
      if (current()) setTesting(false);
    }
  };

  return (
    <div className="settings-stack">
      <div className="settings-row">
        <ChoiceButtons label="Provider" choices={providerPresets} value={view.preset} onChoose={choosePreset} />
        <Button
          size="sm"
          variant={view.enabled ? 'default' : 'outline'}
          className="settings-toggle"
          role="switch"
          aria-checked={view.enabled}
          aria-label="Assistant"
          onClick={() => void save({ enabled: !view.enabled })}
        >
          {view.enabled ? 'On' : 'Off'}
        </Button>
      </div>
      <p className="settings-note">{preset.hint}</p>

      <div className="settings-field">
        <label className="settings-label" htmlFor="settings-endpoint">
          Endpoint
        </label>
        <Input
          id="settings-endpoint"
          value={endpoint}
          spellCheck={false}
          placeholder={preset.baseUrl || customEndpointExample}
          onChange={(event) => setEndpoint(event.target.value)}
          onBlur={() => {
            if (endpoint !== view.baseUrl) void save({ baseUrl: endpoint });
          }}
        />
      </div>

      {preset.remote && <ApiKeyField key={view.preset} view={view} save={save} router={preset.value === 'openrouter'} />}

      <div className="settings-row settings-row-start">
        <Button size="sm" variant="outline" disabled={testing} onClick={() => void test()}>
          {testing ? <Spinner /> : <CheckIcon />}
          {testing ? 'Testing…' : 'Test connection'}
        </Button>
        {models && <span className="settings-muted">{modelListSummary(models)}</span>}
      </div>

      <div className="settings-pair">
        <ModelField
          label="Chat model"
          kind="chat"
          value={view.chatModel}
          suggested={preset.chat}
          models={models}
          onChange={(chatModel) => void save({ chatModel })}
        />
        <ModelField
          label="Embedding model"
          kind="embedding"
          value={view.embeddingModel}
          suggested={preset.embedding}
          models={models}
          onChange={(embeddingModel) => void save({ embeddingModel })}
        />
      </div>
      <p className="settings-note">
        Pick a model that answers directly. A thinking model can spend its whole budget reasoning and return nothing — an
        instruct model is the simpler fix.
      </p>
      <p className="settings-note">
        Without an embedding model, passages are found by word only. If you read in more than one language, pick a
        multilingual one — <code className="settings-mono">bge-m3</code> or{' '}
        <code className="settings-mono">multilingual-e5-large</code>. An English-only model rarely finds the right page for a
        question asked in Russian.
      </p>

      <AnswerLanguageField value={view.answerLanguage} onChoose={(answerLanguage) => void save({ answerLanguage })} />

      <div className="settings-field">
        <ChoiceButtons
          label="Answer mode"
          choices={[
            { value: 'strict', label: 'Sources only' },
            { value: 'open', label: 'Sources + model' },
          ]}
          value={view.strict ? 'strict' : 'open'}
          onChoose={(mode) => void save({ strict: mode === 'strict' })}
        />
        <p className="settings-note">
          {view.strict
            ? 'Answers only from what your books say, and says so when they say nothing.'
            : 'Lets the model go beyond your books. Anything it adds is marked in the answer and left uncited.'}
        </p>
      </div>
      <IndexStatusRow />
      {!view.strict && (
        <p className="settings-caution">
          <WarningIcon />
          A small model states a plausible falsehood as confidently as a fact. Check the passages behind an answer before
          you trust it.
        </p>
      )}
    </div>
  );
}

interface KeyProps {
  view: LlmSettingsView;
  save: ReturnType<typeof useSettingsSave>['save'];
  router: boolean;
}

/** The key is never shown; what was typed stays until the core stored it. */
function ApiKeyField({ view, save, router }: KeyProps) {
  const [key, setKey] = useState('');
  const saveKey = async (apiKey: string) => {
    if (await save({ apiKey })) setKey('');
  };
  return (
    <div className="settings-field">
      <label className="settings-label" htmlFor="settings-api-key">
        API key {view.hasApiKey && <span className="settings-muted">(one is stored)</span>}
      </label>
      <div className="settings-row">
        <Input
          id="settings-api-key"
          type="password"
          value={key}
          spellCheck={false}
          autoComplete="off"
          placeholder={view.hasApiKey ? '••••••••' : 'Leave empty if not required'}
          onChange={(event) => setKey(event.target.value)}
        />
        <Button size="sm" disabled={key === ''} onClick={() => void saveKey(key)}>
          Save
        </Button>
        {view.hasApiKey && (
          <Button size="sm" variant="outline" onClick={() => void save({ apiKey: '' })}>
            Clear
          </Button>
        )}
      </div>
      {router && (
        <p className="settings-note">
          Create one under Keys at {routerKeysAddress}. It is stored on this machine and never sent to the reader.
        </p>
      )}
    </div>
  );
}
