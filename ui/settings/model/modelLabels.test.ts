import { describe, expect, it } from 'vitest';
import type { ModelInfo } from '../../shell/bridge/types';
import { modelDetail, modelListSummary, modelSearchText, modelsOfKind, suggestedModel } from './modelLabels';
import { presetOf, settingsPatch, switchedBaseUrl } from './presets';

const model = (id: string, kind: ModelInfo['kind'] = 'unknown', extra: Partial<ModelInfo> = {}): ModelInfo => ({
  id,
  kind,
  context: null,
  inputPrice: null,
  outputPrice: null,
  reasonsByDefault: false,
  ...extra,
});

describe('model list labels', () => {
  it.each([
    [[model('a'), model('b'), model('c')], '3 models found'],
    [[model('a')], '1 model found'],
    [[], '0 models found'],
    [[model('a', 'chat'), model('b', 'chat'), model('e', 'embedding')], '2 chat · 1 embedding'],
    [[model('a', 'chat'), model('u')], '2 chat · 1 embedding'],
  ])('summarises %j as %s', (models, text) => {
    expect(modelListSummary(models)).toBe(text);
  });

  it.each([
    [{ context: 131072, inputPrice: 0.15, outputPrice: 0.6 }, '131K context · $0.15/$0.6 per M'],
    [{ context: 1_048_576 }, '1.05M context'],
    [{ context: 2_000_000 }, '2M context'],
    [{ context: 999 }, '999 context'],
    [{ context: 0, inputPrice: 0.004 }, '<$0.01/M'],
    [{ inputPrice: 0, outputPrice: 0 }, 'free'],
    [{ inputPrice: 0, outputPrice: 1.255 }, '$0/$1.25 per M'],
    [{ inputPrice: 2, outputPrice: 0 }, '$2/M'],
    [{}, null],
  ])('details %j as %s', (extra, text) => {
    expect(modelDetail(model('m', 'chat', extra))).toBe(text);
  });

  it('lets the parts of a path-like id match on their own', () => {
    expect(modelSearchText(model('openai/gpt-oss-120b'))).toBe('openai gpt oss 120b openai/gpt-oss-120b');
  });

  it('offers the models of a kind with those of unknown kind, in list order', () => {
    const list = [model('e', 'embedding'), model('u'), model('c', 'chat')];
    expect(modelsOfKind(list, 'chat').map((m) => m.id)).toEqual(['u', 'c']);
    expect(modelsOfKind(list, 'embedding').map((m) => m.id)).toEqual(['e', 'u']);
  });

  it.each([
    ['qwen3:8b', null, '', 'qwen3:8b'],
    ['', null, '', null],
    ['qwen3:8b', null, 'llama', null],
    ['qwen3:8b', null, '   ', 'qwen3:8b'],
    ['qwen3:8b', [], '', null],
    ['qwen3:8b', [model('qwen3:8b', 'embedding')], '', null],
    ['qwen3:8b', [model('qwen3:8b', 'chat')], '', 'qwen3:8b'],
    ['qwen3:8b', [model('qwen3:8b')], '', 'qwen3:8b'],
  ])('suggests %s from list %j with typed %j: %s', (suggested, list, typed, expected) => {
    expect(suggestedModel(suggested, 'chat', list, typed)).toBe(expected);
  });
});

describe('presets', () => {
  it('reads an unknown stored preset as the first row', () => {
    expect(presetOf('gone').value).toBe('ollama');
    expect(presetOf('openrouter').remote).toBe(true);
  });

  it('keeps the endpoint in use for the preset without an address of its own', () => {
    expect(switchedBaseUrl('custom', 'http://box:9/v1')).toBe('http://box:9/v1');
    expect(switchedBaseUrl('lmstudio', 'http://box:9/v1')).toBe('http://localhost:1234/v1');
  });

  it('sends every view field but hasApiKey, and a key only when one is given', () => {
    const view = {
      enabled: false,
      preset: 'ollama',
      baseUrl: 'http://localhost:11434/v1',
      chatModel: '',
      embeddingModel: '',
      translationModel: '',
      translationPrompt: '',
      translationRequest: 'auto',
      hasApiKey: true,
      translationProvider: 'google',
      translationPreset: '',
      strict: true,
      answerLanguage: '',
      temperature: 0.2,
      translationTarget: { baseUrl: 'http://localhost:11434/v1', model: 'tg' },
    };
    const patch = settingsPatch(view, { chatModel: 'm' });
    expect(patch).not.toHaveProperty('hasApiKey');
    expect(patch).not.toHaveProperty('apiKey');
    expect(patch).not.toHaveProperty('translationTarget');
    const expected = Object.entries({ ...view, chatModel: 'm' }).filter(([key]) => key !== 'hasApiKey' && key !== 'translationTarget');
    expect(patch).toEqual(Object.fromEntries(expected));
    expect(settingsPatch(view, { apiKey: 'k' }).apiKey).toBe('k');
  });
});
