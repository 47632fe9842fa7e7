// Provider presets, translation modes and answer languages, shared with the Ask tab and its panels.
import type { LlmSettingsPatch, LlmSettingsView } from '../../shell/bridge/types';

export interface ProviderPreset {
  value: string;
  label: string;
  /** Empty for the preset that keeps the endpoint in use. */
  baseUrl: string;
  hint: string;
  remote: boolean;
  chat: string;
  embedding: string;
  translation: string;
}

export const providerPresets: readonly ProviderPreset[] = [
  {
    value: 'ollama',
    label: 'Ollama',
    baseUrl: 'http://localhost:11434/v1',
    hint: 'Runs on this machine. Nothing leaves it.',
    remote: false,
    chat: 'qwen3:8b',
    embedding: 'bge-m3',
    translation: 'translategemma-4b-it',
  },
  {
    value: 'lmstudio',
    label: 'LM Studio',
    baseUrl: 'http://localhost:1234/v1',
    hint: 'Runs on this machine. Start its local server first.',
    remote: false,
    chat: 'gpt-oss-20b',
    embedding: 'text-embedding-bge-m3',
    translation: 'translategemma-4b-it',
  },
  {
    value: 'openrouter',
    label: 'OpenRouter',
    baseUrl: 'https://openrouter.ai/api/v1',
    hint: 'Hundreds of models behind one key, paid by the token. Your questions and the passages behind them leave this machine.',
    remote: true,
    chat: 'openai/gpt-oss-120b',
    embedding: 'baai/bge-m3',
    translation: 'google/gemma-3-27b-it',
  },
  {
    value: 'custom',
    label: 'Other endpoint',
    baseUrl: '',
    hint: 'Any OpenAI-compatible endpoint. Your questions and the passages behind them are sent there.',
    remote: true,
    chat: '',
    embedding: '',
    translation: '',
  },
];

const firstPreset = providerPresets[0] as ProviderPreset;

export const customEndpointExample = 'https://models.example.com/v1';
export const routerKeysAddress = 'https://openrouter.ai/keys';

/** The row of a stored preset id; an unknown id reads as the first row. */
export function presetOf(value: string): ProviderPreset {
  return providerPresets.find((preset) => preset.value === value) ?? firstPreset;
}

/** The endpoint a preset switch sends: the preset's own address, else the one in use. */
export function switchedBaseUrl(value: string, current: string): string {
  return providerPresets.find((preset) => preset.value === value)?.baseUrl || current;
}

export interface TranslationRequestMode {
  value: 'auto' | 'chat' | 'prompt';
  label: string;
  hint: string;
}

export const translationRequestModes: readonly TranslationRequestMode[] = [
  { value: 'auto', label: 'Auto', hint: 'Chat for every model but TranslateGemma, whose template cannot be reached that way.' },
  { value: 'chat', label: 'Chat', hint: 'One user message, rendered by the model’s own template.' },
  {
    value: 'prompt',
    label: 'Raw prompt',
    hint: 'The template below is posted as written, past the model’s template. You own the turn markers.',
  },
];

export const textPlaceholder = '{text}';

export const answerLanguages = [
  'English',
  'Russian',
  'German',
  'French',
  'Spanish',
  'Italian',
  'Portuguese',
  'Polish',
  'Ukrainian',
  'Turkish',
  'Chinese',
  'Japanese',
  'Korean',
] as const;

export const sameAsPassageLabel = 'Same as the passage';

export const translationModelNotes = [
  { id: 'translategemma-4b-it', note: 'fits a laptop GPU' },
  { id: 'translategemma-12b-it', note: 'better with long sentences' },
] as const;

export const translationEngines = [
  { value: 'google', label: 'Google (unofficial)' },
  { value: 'model', label: 'A model' },
] as const;

/** The whole settings view as a patch, with `changes` laid over it; `apiKey` only when given. */
export function settingsPatch(view: LlmSettingsView, changes: Partial<LlmSettingsPatch>): LlmSettingsPatch {
  const fields: Partial<LlmSettingsView> = { ...view };
  delete fields.hasApiKey;
  delete fields.translationTarget;
  return { ...(fields as Omit<LlmSettingsView, 'hasApiKey' | 'translationTarget'>), ...changes };
}
